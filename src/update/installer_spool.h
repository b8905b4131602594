#pragma once
// The installer's bytes on their way to disk: an unnamed file in the download folder, so that
// nothing carries the installer's name before its digest has been checked.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace lark {

class InstallerSpool {
public:
    explicit InstallerSpool(int folder_fd) : folder_fd_(folder_fd) {}
    InstallerSpool(const InstallerSpool&) = delete;
    InstallerSpool& operator=(const InstallerSpool&) = delete;
    // A spool never named is gone with it.
    ~InstallerSpool();

    Status open();
    Status write(std::string_view bytes);
    // Gives the bytes the name, replacing a file of that name, with mode 0700, flushed to disk;
    // the spool no longer writes afterwards.
    Status keep_as(const char* name);
    // The kept file opened for reading, checked to be the very file this spool wrote.
    Result<UniqueFd> open_kept(const char* name) const;
    // After keep_as: the descriptor, open for reading, of the very file this spool wrote,
    // whatever happens to its name since.
    int kept_file() const { return file_.get(); }

private:
    int folder_fd_;
    UniqueFd file_;               // written until kept, then held open for reading only
    std::string temporary_name_;  // only where the file system has no unnamed files
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace lark
