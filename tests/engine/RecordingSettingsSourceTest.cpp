#include "engine/RecordingSettingsSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orva::engine {
namespace {

// The writer thread keeps the settings it took when its file opened, whatever the owner
// publishes after.
TEST(RecordingSettingsSource, ASnapshotTakenByAnotherThreadStaysAsItWas)
{
    RecordingSettings first;
    first.mask = "%name%-first";
    first.splitInterval = 0;
    RecordingSettingsSource source(first);

    std::shared_ptr<const RecordingSettings> taken;
    std::atomic<bool> took{false}, published{false};
    std::thread reader([&] {
        taken = source.Current();
        took.store(true);
        while (!published.load())
            std::this_thread::yield();
        // Still the value it took, read again after the change.
        EXPECT_EQ(taken->mask, "%name%-first");
        EXPECT_EQ(taken->splitInterval, 0);
    });
    while (!took.load())
        std::this_thread::yield();
    RecordingSettings second = first;
    second.mask = "%name%-second";
    second.splitInterval = 3;
    source.Publish(second);
    published.store(true);
    reader.join();

    EXPECT_EQ(taken->mask, "%name%-first");
    EXPECT_EQ(source.Current()->mask, "%name%-second");
    EXPECT_EQ(source.Current()->splitInterval, 3);
}

} // namespace
} // namespace orva::engine
