/*
 * Creates a uniquely named directory under the system temporary path on construction and deletes
 * it recursively on destruction.
 */
#include "ScratchDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace nativeaudio::tools::testing {

ScratchDirectory::ScratchDirectory() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a mutable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "speechcodec-test.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    // Removal errors are ignored, so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::set<std::string> ScratchDirectory::entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
        names.insert(std::filesystem::relative(entry.path(), path_).string());
    }
    return names;
}

}  // namespace nativeaudio::tools::testing
