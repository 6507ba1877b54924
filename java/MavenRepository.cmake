# Lays out REPOSITORY as a Maven repository holding GROUP:ARTIFACT:VERSION: the jar, a
# sources jar, a Javadoc jar and the POM, each with its SHA-1 and MD5 files, and the
# artifact's maven-metadata.xml.
# Inputs: JAR_TOOL, JAR, JAVADOC_DIR, SOURCE_DIR, STAGE, REPOSITORY, GROUP, ARTIFACT,
# VERSION, POM_TEMPLATE.

string(REPLACE "." "/" group_path ${GROUP})
set(artifact_dir ${REPOSITORY}/${group_path}/${ARTIFACT})
set(version_dir ${artifact_dir}/${VERSION})
set(base ${version_dir}/${ARTIFACT}-${VERSION})
file(REMOVE_RECURSE ${artifact_dir} ${STAGE})
file(MAKE_DIRECTORY ${version_dir} ${STAGE}/sources)

function(pack_jar out)
  execute_process(COMMAND ${JAR_TOOL} --create --file ${out} ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "jar failed to pack ${out}")
  endif()
endfunction()

file(COPY_FILE ${JAR} ${base}.jar)
configure_file(${POM_TEMPLATE} ${base}.pom @ONLY)

file(COPY ${SOURCE_DIR}/module-info.java ${SOURCE_DIR}/nativeaudio ${SOURCE_DIR}/NativeAudio.java
     ${SOURCE_DIR}/NativeAudioLoader.java DESTINATION ${STAGE}/sources)
file(COPY ${SOURCE_DIR}/resources/ DESTINATION ${STAGE}/sources)
pack_jar(${base}-sources.jar -C ${STAGE}/sources .)
pack_jar(${base}-javadoc.jar -C ${JAVADOC_DIR} .)

foreach(file ${base}.jar ${base}.pom ${base}-sources.jar ${base}-javadoc.jar)
  file(SHA1 ${file} sha1)
  file(MD5 ${file} md5)
  file(WRITE ${file}.sha1 "${sha1}")
  file(WRITE ${file}.md5 "${md5}")
endforeach()

string(TIMESTAMP updated "%Y%m%d%H%M%S" UTC)
file(WRITE ${artifact_dir}/maven-metadata.xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<metadata>
  <groupId>${GROUP}</groupId>
  <artifactId>${ARTIFACT}</artifactId>
  <versioning>
    <latest>${VERSION}</latest>
    <release>${VERSION}</release>
    <versions>
      <version>${VERSION}</version>
    </versions>
    <lastUpdated>${updated}</lastUpdated>
  </versioning>
</metadata>
")
file(SHA1 ${artifact_dir}/maven-metadata.xml sha1)
file(WRITE ${artifact_dir}/maven-metadata.xml.sha1 "${sha1}")
