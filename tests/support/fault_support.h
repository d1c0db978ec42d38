// SPDX-License-Identifier: ISC
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace quillmoor::testing_support {

// A small tmpfs mounted by one test, to meet a full or read-only file system without ever
// touching the machine's real disks. Mounting needs root (CAP_SYS_ADMIN); without it Mount
// fails with the reason and the test skips.
//
// Before its first mount the test process moves into a mount namespace of its own, so no
// mount can outlive the process, however it ends; the destructor unmounts and removes the
// folder as well.
class ScratchMount {
public:
    ScratchMount() = default;
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ~ScratchMount() { Unmount(); }

    // Mounts a tmpfs of `bytes` at `folder`, creating the folder. False with `reason` when
    // it cannot be done here.
    bool Mount(const std::filesystem::path& folder, std::size_t bytes, std::string& reason)
    {
        if (::geteuid() != 0) {
            reason = "mounting a scratch tmpfs needs root";
            return false;
        }
        if (!EnterOwnMountNamespace(reason))
            return false;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            reason = std::string("cannot mount a scratch tmpfs: ") + std::strerror(errno);
            std::filesystem::remove(folder, ignored);
            return false;
        }
        folder_ = folder;
        return true;
    }

    // Turns the mounted file system read-only, keeping what was written to it.
    bool MakeReadOnly(std::string& reason)
    {
        if (::mount(nullptr, folder_.c_str(), nullptr,
                MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
            != 0) {
            reason
                = std::string("cannot make the scratch tmpfs read-only: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

    void Unmount()
    {
        if (folder_.empty())
            return;
        if (::umount2(folder_.c_str(), 0) != 0)
            ::umount2(folder_.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove(folder_, ignored);
        folder_.clear();
    }

private:
    static bool EnterOwnMountNamespace(std::string& reason)
    {
        static int error = -1;
        if (error < 0) {
            error = 0;
            // Private propagation keeps the new mounts from reaching the machine's namespace.
            if (::unshare(CLONE_NEWNS) != 0
                || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                error = errno;
        }
        if (error != 0)
            reason
                = std::string("cannot enter a mount namespace of its own: ") + std::strerror(error);
        return error == 0;
    }

    std::filesystem::path folder_;
};

// While it lives, the test runs with the rights of an unprivileged user ("nobody"), so that
// permission bits, which root ignores, apply again. Without root it changes nothing: the
// test already runs unprivileged.
class UnprivilegedScope {
public:
    static constexpr uid_t kNobody = 65534;

    UnprivilegedScope()
    {
        if (::geteuid() == 0) {
            changed_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        }
    }
    ~UnprivilegedScope()
    {
        if (changed_) {
            [[maybe_unused]] const int user = ::seteuid(0);
            [[maybe_unused]] const int group = ::setegid(0);
        }
    }
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;

    // False when running as root and the rights could not be given up.
    bool ok() const { return ::geteuid() != 0; }

private:
    bool changed_ = false;
};

} // namespace quillmoor::testing_support
