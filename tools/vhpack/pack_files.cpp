#include "tools/vhpack/pack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

FILE* OpenPackInput(const std::string& path, int64_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != size) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

std::string OutputProblem(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? std::string() : "cannot look at " + path;
  }
  if (S_ISREG(status.st_mode)) return std::string();
  const char* kind = S_ISDIR(status.st_mode)    ? "a folder"
                     : S_ISLNK(status.st_mode)  ? "a symbolic link"
                     : S_ISFIFO(status.st_mode) ? "a FIFO"
                     : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                                                                          : "not a regular file";
  return path + " is " + kind + ", not an archive to replace";
}

PartialOutput::~PartialOutput() {
  if (file_ != nullptr) std::fclose(file_);
  if (created_ && !committed_) unlink(partial_.c_str());
}

bool PartialOutput::Create(const std::string& output, std::string* error) {
  output_ = output;
  partial_ = output + kPartialSuffix;
  struct stat status;
  if (lstat(partial_.c_str(), &status) == 0) {
    // Only a file or a link left by an earlier run is removed; removing a
    // link removes the link, never what it points to.
    if (!(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) || unlink(partial_.c_str()) != 0) {
      *error = "cannot remove " + partial_ + ", which is in the way";
      return false;
    }
  }
  int fd = open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    if (fd >= 0) {
      close(fd);
      unlink(partial_.c_str());
    }
    *error = "cannot create " + partial_;
    return false;
  }
  created_ = true;
  return true;
}

bool PartialOutput::Close(std::string* error) {
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) *error = "cannot write " + partial_;
  return closed;
}

bool PartialOutput::Commit(std::string* error) {
  if (!Close(error)) return false;
  std::string problem = OutputProblem(output_);
  if (problem.empty() && std::rename(partial_.c_str(), output_.c_str()) != 0) {
    problem = "cannot rename " + partial_ + " to " + output_;
  }
  committed_ = problem.empty();
  if (!committed_) *error = problem;
  return committed_;
}
