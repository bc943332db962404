/*
 * Opens the inputs of a pack and takes its output from a partial file to the final name.
 * PartialOutput goes through Create(), writing, and then either Commit() or Close(), each of which
 * needs the file still open. From Create() until destruction the partial path is also registered
 * for removal if the run is stopped.
 */
#include "tools/vhpack/pack_files.h"

#include "platform/host_tool.h"

namespace host = platform::host;

FILE* OpenPackInput(const std::string& path, int64_t size) {
  host::InputFile input;
  if (input.Open(path, false) != host::InputFile::Opened::kYes ||
      input.Size() != static_cast<uint64_t>(size)) {
    return nullptr;
  }
  return input.ToStream();
}

std::string OutputProblem(const std::string& path) {
  host::EntryStatus status = host::LookAt(path);
  if (status.kind == host::EntryKind::kMissing) return std::string();
  // A path that cannot be examined is refused, since it might be something other than a file.
  if (status.kind == host::EntryKind::kUnknown) return "cannot look at " + path;
  if (status.kind == host::EntryKind::kFile) return std::string();
  const char* kind = status.kind == host::EntryKind::kFolder   ? "a folder"
                     : status.kind == host::EntryKind::kLink   ? "a symbolic link"
                     : status.kind == host::EntryKind::kFifo   ? "a FIFO"
                     : status.kind == host::EntryKind::kDevice ? "a device"
                                                               : "not a regular file";
  return path + " is " + kind + ", not an archive to replace";
}

// The file is closed before removal, as Windows may refuse to remove an open one, and the
// registration ends last, so that a stop in between still cleans up. Without created_, a failed
// Create() would remove an entry it did not make.
PartialOutput::~PartialOutput() {
  if (file_ != nullptr) std::fclose(file_);
  if (created_ && !committed_) host::RemoveEntry(partial_);
  if (created_) host::KeepIfStopped(partial_);
}

bool PartialOutput::Create(const std::string& output, std::string* error) {
  output_ = output;
  partial_ = output + kPartialSuffix;
  host::EntryKind kind = host::LookAt(partial_).kind;
  if (kind != host::EntryKind::kMissing && kind != host::EntryKind::kUnknown) {
    // Only a file or a link left by an earlier run is removed; removing a
    // link removes the link, never what it points to.
    if (!(kind == host::EntryKind::kFile || kind == host::EntryKind::kLink) ||
        !host::RemoveEntry(partial_)) {
      *error = "cannot remove " + partial_ + ", which is in the way";
      return false;
    }
  }
  // A stop from outside (Ctrl+C) takes the partial file with it.
  host::RemoveIfStopped(partial_);
  file_ = host::CreateNewFile(partial_);
  if (file_ == nullptr) {
    host::KeepIfStopped(partial_);
    *error = "cannot create " + partial_;
    return false;
  }
  created_ = true;
  return true;
}

bool PartialOutput::Close(std::string* error) {
  // fclose writes out what is still buffered, so a full disk may show only here. The stream is
  // gone even on failure; clearing file_ keeps the destructor from closing it twice.
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) *error = "cannot write " + partial_;
  return closed;
}

bool PartialOutput::Commit(std::string* error) {
  if (!Close(error)) return false;
  // Looked at again because the output's name may have been taken by something else during the
  // writing.
  std::string problem = OutputProblem(output_);
  if (problem.empty() && !host::RenameReplacing(partial_, output_)) {
    problem = "cannot rename " + partial_ + " to " + output_;
  }
  committed_ = problem.empty();
  if (!committed_) *error = problem;
  return committed_;
}
