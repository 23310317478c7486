// A folder of its own under the system's temporary folder for one test,
// removed with everything in it at the end, even when the test took
// permissions away from parts of it.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

class ScratchDir {
 public:
  // The folder is named `<prefix>-XXXXXX`, the Xs made unique.
  explicit ScratchDir(const std::string& prefix = "z347") {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX"))
            .string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(),
                              "mkdtemp " + tmpl);
    }
    path_ = tmpl;
  }
  ~ScratchDir() {
    MakeRemovable(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The full path of `name` inside the folder.
  std::string File(const std::string& name) const {
    return (path_ / name).string();
  }
  std::string operator/(const std::string& name) const { return File(name); }

  // Writes `bytes` to `name` inside the folder; gives the file's path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string p = File(name);
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

  // Names of the entries directly in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every entry at any depth, as its full path, sorted; for "nothing was
  // created or removed" checks.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(path_)) {
      names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  // Gives the owner full rights to `dir` and everything below it (links
  // are left alone, never followed), so that it can be removed.
  static void MakeRemovable(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code sec;
      const fs::file_status st = it->symlink_status(sec);
      if (sec || fs::is_symlink(st)) continue;
      if (fs::is_directory(st)) {
        MakeRemovable(it->path());
      } else {
        fs::permissions(it->path(), fs::perms::owner_all,
                        fs::perm_options::add, sec);
      }
    }
  }

  std::filesystem::path path_;
};

}  // namespace testing_support
