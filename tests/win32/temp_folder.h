// A fresh, empty folder below the system's temporary folder for one test,
// removed with everything in it when the test ends.
#ifndef VARNHOLT_TESTS_WIN32_TEMP_FOLDER_H
#define VARNHOLT_TESTS_WIN32_TEMP_FOLDER_H

#include <string>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's absolute path, without a trailing backslash.
  const std::string& Path() const { return path_; }
  // Path() + '\' + name.
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// Test helpers on real files.
bool WriteWholeFile(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);  // "" when unreadable
bool FileExists(const std::string& path);

#endif
