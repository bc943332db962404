// vhpack create's executable output: the finished VHUpdater.exe, made from
// a stub (the updater program, built once, whose archive slot takes the new
// archive) and signed on request.
//
// The stub is the one given with --stub, or the one installed with vhpack:
// VHUpdater-stub.exe beside the vhpack program, or in ../share/vhpack/.
#ifndef VARNHOLT_TOOLS_VHPACK_UPDATER_OUTPUT_H
#define VARNHOLT_TOOLS_VHPACK_UPDATER_OUTPUT_H

#include <string>
#include <vector>

#include "tools/vhpack/code_signing.h"
#include "tools/vhpack/pe_writer.h"
#include "tools/vhpack/version_resource.h"

extern const char kUpdaterOutputUsage[];

struct UpdaterOutputOptions {
  bool executable = false;  // --exe: whatever the output's name
  std::string stub;         // --stub
  std::string archive;      // --archive: an archive packed before, in place of a folder
  SigningOptions signing;
  UpdaterIdentity identity;  // --product-version, --file-version, ...
  std::string icon;          // --icon: an .ico file for the application icon

  // Was any option given that only an executable takes?
  bool Given() const {
    return !stub.empty() || !archive.empty() || signing.Wanted() || identity.Given() ||
           !icon.empty();
  }
};

// The installed stub: VHUpdater-stub.exe beside the program, or in
// ../share/vhpack/; empty if there is none.
std::string FindInstalledStub();

// Does `output` get an executable (--exe, or a name ending in ".exe")?
bool WantsExecutable(const std::string& output, const UpdaterOutputOptions& options);

// The stub the output is made from, read and checked before anything is
// packed, so that a wrong stub fails at once.
class UpdaterOutput {
 public:
  UpdaterOutput() = default;
  UpdaterOutput(const UpdaterOutput&) = delete;
  UpdaterOutput& operator=(const UpdaterOutput&) = delete;

  // False with a reason if the options do not go together, or the stub is
  // missing or cannot take an archive.
  bool Prepare(const std::string& output, const UpdaterOutputOptions& options, std::string* error);

  // Writes the updater carrying the archive in `archivePath` to `output`,
  // signed if asked. It is made in a private folder beside `output` and
  // renamed into place: a failure leaves no file behind and never a partial
  // one in its place.
  bool Write(const std::string& archivePath, const std::string& output, std::string* error) const;

 private:
  bool WriteUnsigned(const std::string& archivePath, const std::string& path,
                     std::string* error) const;

  // The stub's version resource with the publisher's identity put in.
  class VersionEdit : public ResourceEdit {
   public:
    explicit VersionEdit(const UpdaterIdentity& identity) : identity_(identity) {}
    uint32_t Type() const override { return 16; }  // RT_VERSION
    uint32_t Id() const override { return 1; }
    const char* What() const override { return "version resource"; }
    bool Edit(const unsigned char* old, uint32_t size, std::vector<unsigned char>* out,
              std::string* error) override {
      return RewriteVersionResource(old, size, identity_, out, error);
    }

   private:
    const UpdaterIdentity& identity_;
  };

  // The edit to make, or null for none.
  ResourceEdit* Edit() const { return options_.identity.Given() ? &edit_ : nullptr; }

  // The icon to put in, or null for the stub's.
  const IconGroup* Icon() const { return options_.icon.empty() ? nullptr : &icon_; }

  UpdaterOutputOptions options_;
  std::vector<unsigned char> stub_;
  IconGroup icon_;
  mutable VersionEdit edit_{options_.identity};
};

#endif
