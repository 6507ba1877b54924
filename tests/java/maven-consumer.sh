#!/bin/bash
# A Maven project that takes org.nativeaudio:nativeaudio from the repository the build
# lays out, built by Debian's Maven offline: the plugins come from Debian's own
# repository (/usr/share/maven-repo) and the package from REPOSITORY, both read as file://
# repositories, which Maven's resolver still reads offline when told so. Then checks the
# layout: checksums, the POM's coordinates and metadata, sources and Javadoc jars, the
# jar's version.
# Usage: maven-consumer.sh REPOSITORY VERSION WORKDIR
set -euo pipefail
repository=$(realpath "$1")
version=$2
work=$3
here=$(dirname "$(realpath "$0")")
artifact=$repository/org/nativeaudio/nativeaudio/$version/nativeaudio-$version

rm -rf "$work"
mkdir -p "$work"
cp -r "$here/maven-consumer" "$work/project"
cd "$work/project"
mvn -B -o -q -s debian-settings.xml -Daether.offline.protocols=file -Dmaven.repo.local="$work/local" \
    -Dnativeaudio.repository="file://$repository" -Dnativeaudio.version="$version" compile
taken=$work/local/org/nativeaudio/nativeaudio/$version/nativeaudio-$version.jar
cmp "$taken" "$artifact.jar"
output=$(java -cp "target/classes:$taken" example.Consumer)
[ "$output" = "3 frames, BUSY" ] || { echo "the consumer printed: $output"; exit 1; }

for file in "$artifact.jar" "$artifact.pom" "$artifact-sources.jar" "$artifact-javadoc.jar"; do
    [ "$(sha1sum < "$file" | cut -d' ' -f1)" = "$(cat "$file.sha1")" ] || { echo "bad SHA-1 of $file"; exit 1; }
done
grep -q "<version>$version</version>" "$artifact.pom"
# The metadata of a published artifact, and every system the jar may carry.
for element in url licenses scm developers; do
    grep -q "<$element>" "$artifact.pom" || { echo "the POM has no <$element>"; exit 1; }
done
grep -q "Linux aarch64" "$artifact.pom" || { echo "the POM does not name Linux aarch64"; exit 1; }
jar tf "$artifact-sources.jar" | grep -qx 'nativeaudio/SpeechRecorder.java'
jar tf "$artifact-javadoc.jar" | grep -qx 'nativeaudio/nativeaudio/SpeechRecorder.html'
(cd "$work" && jar xf "$artifact.jar" META-INF/MANIFEST.MF)
grep -q "^Implementation-Version: $version" "$work/META-INF/MANIFEST.MF"
jar --describe-module --file "$artifact.jar" | grep -q "^nativeaudio@$version "
echo "the consumer built offline against $repository"
