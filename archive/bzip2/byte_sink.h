// Where a coder's output bytes go: a sink of the caller's, or a vector.
#ifndef VARNHOLT_ARCHIVE_BZIP2_BYTE_SINK_H
#define VARNHOLT_ARCHIVE_BZIP2_BYTE_SINK_H

#include <cstddef>
#include <vector>

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Put(const unsigned char* bytes, size_t count) = 0;
};

class VectorSink : public ByteSink {
 public:
  bool Put(const unsigned char* bytes, size_t count) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return true;
  }
  std::vector<unsigned char>& Bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

#endif
