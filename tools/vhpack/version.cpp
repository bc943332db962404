#include "tools/vhpack/version.h"

#include <bzlib.h>

#include <cstdio>
#include <string>

#include "tools/vhpack/updater_output.h"

void PrintVersion() {
  std::printf("vhpack %s\n", VH_VERSION);
  std::printf("libbzip2 %s\n", BZ2_bzlibVersion());
  std::string stub = FindInstalledStub();
  std::printf("updater stub: %s\n",
              stub.empty() ? "not found (create -o UPDATER.exe then needs --stub)" : stub.c_str());
}
