/* The machine-dependent part of jni.h for Windows builds made with mingw-w64:
   the JDK installed here is a Linux one, whose jni_md.h does not fit Windows. */
#ifndef NATIVEAUDIO_JNI_MD_H
#define NATIVEAUDIO_JNI_MD_H

/* The native methods are standard-call functions, exported from the DLL. The 32-bit
   build names its exports, decorated and undecorated, in a .def file instead. */
#ifdef NATIVEAUDIO_EXPORTS_FROM_DEF
#define JNIEXPORT
#else
#define JNIEXPORT __declspec(dllexport)
#endif
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

/* long is 32 bits on Windows in both widths. */
typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
