#pragma once
// A small tmpfs mounted on a folder for the length of a test: a recording disk that fills up,
// turns read-only or comes back. Unmounted however the test ends.
#include <string>

namespace orva::test {

class SmallDisk {
public:
    // size as mount takes it ("4m").
    SmallDisk(const std::string& mountPoint, const std::string& size, bool readOnly = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when the disk is mounted; otherwise why not (for GTEST_SKIP).
    const std::string& Unavailable() const { return why_; }
    // Writes junk until the disk is full; Free removes it again.
    void Fill();
    void Free();
    void MakeWritable();

private:
    std::string junk() const { return mount_ + "/.junk"; }
    std::string mount_, why_;
    bool mounted_ = false;
};

} // namespace orva::test
