/*
 * Mounts a tmpfs by running mount through the shell and unmounts it with umount, keeping in why_
 * the reason when no disk could be had. The destructor unmounts only what the constructor mounted.
 * Fill and Free create and remove a single junk file on the disk.
 */
#include "SmallDisk.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace orva::test {

namespace {

bool run(const std::string& command)
{
    // Output is discarded; success means the command exited with status zero.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

SmallDisk::SmallDisk(const std::string& mountPoint, const std::string& size, bool readOnly) : mount_(mountPoint)
{
    std::filesystem::create_directories(mount_);
    if (::geteuid() != 0) {
        why_ = "mounting a tmpfs needs root";
        return;
    }
    mounted_ = run("mount -t tmpfs -o size=" + size + (readOnly ? ",ro" : "") + " orva-test '" + mount_ + "'");
    if (!mounted_)
        why_ = "this machine cannot mount a tmpfs";
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        run("umount -l '" + mount_ + "'");
}

void SmallDisk::Fill()
{
    run("dd if=/dev/zero of='" + junk() + "' bs=4k");
}

void SmallDisk::Free()
{
    std::error_code ec;
    std::filesystem::remove(junk(), ec);
}

void SmallDisk::MakeWritable()
{
    run("mount -o remount,rw '" + mount_ + "'");
}

} // namespace orva::test
