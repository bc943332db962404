// A Registry double holding string values under HKEY_LOCAL_MACHINE as a test
// sets them, and recording every read.
#ifndef VARNHOLT_PLATFORM_DOUBLES_FAKE_REGISTRY_H
#define VARNHOLT_PLATFORM_DOUBLES_FAKE_REGISTRY_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace platform {

class FakeRegistry : public Registry {
 public:
  struct Read {
    std::string key;
    std::string valueName;
    unsigned size;
  };

  // Makes the value a string. A string that with its terminator does not
  // fit the reader's buffer reads as no value, as on Windows.
  void SetString(const std::string& key, const std::string& valueName,
                 const std::string& data);

  bool ReadMachineString(const char* key, const char* valueName, char* buffer,
                         unsigned size) override;

  const std::vector<Read>& Reads() const { return reads_; }

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
  std::vector<Read> reads_;
};

}  // namespace platform

#endif
