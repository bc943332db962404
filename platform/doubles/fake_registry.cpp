/*
 * Answers registry reads from an in-memory map indexed by key and value name together, logging
 * each read before the lookup so that reads of missing values are recorded too.
 */
#include "platform/doubles/fake_registry.h"

#include <cstring>

namespace platform {

void FakeRegistry::SetString(const std::string& key,
                             const std::string& valueName,
                             const std::string& data) {
  values_[{key, valueName}] = data;
}

bool FakeRegistry::ReadMachineString(const char* key, const char* valueName,
                                     char* buffer, unsigned size) {
  reads_.push_back(Read{key, valueName, size});
  auto found = values_.find({key, valueName});
  if (found == values_.end()) return false;
  const std::string& data = found->second;
  // The terminator counts: "abc" needs a size of 4.
  if (data.size() + 1 > size) return false;
  std::memcpy(buffer, data.c_str(), data.size() + 1);
  return true;
}

}  // namespace platform
