/** The examples as an application module that uses the module nativeaudio. */
module example.speech {
    requires nativeaudio;
}
