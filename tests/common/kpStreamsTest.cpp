#include "kpStreams.h"
#include "kpClasses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// A file of the given bytes in the temporary folder, removed at the end of the test.
struct TTempFile {
    explicit TTempFile(const std::string& Bytes)
        : Path((std::filesystem::temp_directory_path() /
                ("tessaly-map-" + std::to_string(getpid()) + "-" + std::to_string(Counter++)))
                   .string()) {
        std::ofstream(Path, std::ios::binary) << Bytes;
    }
    ~TTempFile() { std::remove(Path.c_str()); }
    static inline int Counter = 0;
    std::string Path;
};

} // namespace

TEST(MappedFile, IsReadInPlaceAndSharedByCopiesUntilChanged) {
    const std::string bytes = std::string("%PDF-1.4\n") + std::string(100000, 'x') + "\n%%EOF\n";
    TTempFile file(bytes);
    std::unique_ptr<TkpMemoryStream> mapped = MapWholeFile(file.Path);
    ASSERT_NE(mapped->Owner(), nullptr);
    EXPECT_EQ(mapped->View(), bytes);
    EXPECT_EQ(mapped->Size(), int64_t(bytes.size()));

    // A slice over the same mapping, as the reader makes for stream data, outlives the stream it came from.
    auto slice = std::make_unique<TkpMemoryStream>(mapped->Owner(), mapped->View().substr(9, 5));
    const char* where = mapped->View().data() + 9;
    mapped.reset();
    EXPECT_EQ(slice->View(), "xxxxx");
    char read[8] = {};
    slice->SetPosition(1);
    EXPECT_EQ(slice->Read(read, 8), 4);
    EXPECT_STREQ(read, "xxxx");

    std::unique_ptr<TkpMemoryStream> copy = slice->Copy();
    EXPECT_EQ(copy->View().data(), where) << "copies share the bytes";
    EXPECT_EQ(copy->Owner(), slice->Owner());

    // Changing a copy gives it bytes of its own; the others keep reading the file's.
    copy->Memory()[0] = 'Y';
    EXPECT_EQ(copy->Owner(), nullptr);
    EXPECT_EQ(copy->View(), "Yxxxx");
    EXPECT_EQ(slice->View(), "xxxxx");
    copy = slice->Copy();
    copy->SetPosition(copy->Size());
    copy->WriteString("!");
    EXPECT_EQ(copy->View(), "xxxxx!");
    EXPECT_EQ(slice->View().data(), where);
    EXPECT_EQ(slice->TakeBytes(), "xxxxx");
    EXPECT_EQ(slice->Owner(), nullptr);
    EXPECT_EQ(slice->Size(), 0);
}

TEST(MappedFile, EmptyAndMissingFiles) {
    TTempFile empty("");
    std::unique_ptr<TkpMemoryStream> stream = MapWholeFile(empty.Path);
    EXPECT_EQ(stream->Size(), 0);
    EXPECT_EQ(stream->Owner(), nullptr);
    EXPECT_THROW(MapWholeFile("/nonexistent/file.pdf"), Exception);
}

namespace {

// A fresh folder, removed with its content at the end.
class AtomicFile : public ::testing::Test {
protected:
    AtomicFile() {
        char name[] = "/tmp/kpstreams-XXXXXX";
        Folder = ::mkdtemp(name);
    }
    ~AtomicFile() override { std::filesystem::remove_all(Folder); }
    std::string File(const std::string& Name) const { return Folder + "/" + Name; }
    size_t Entries() const {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Folder), {}));
    }
    static std::string Read(const std::string& Path) {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Write(const std::string& Path, const std::string& Text) {
        TkpAtomicFileStream stream(Path);
        stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
        stream.Commit();
    }
    std::string Folder;
};

} // namespace

TEST_F(AtomicFile, PendingTemporaryFilesAreRemovedOnRequestAndCommittedOnesStay) {
    Write(File("done.pdf"), "kept");
    TkpAtomicFileStream first(File("a.pdf"));
    TkpAtomicFileStream second(File("b.pdf"));
    first.WriteBuffer("x", 1);
    ASSERT_TRUE(FileExists(first.TemporaryName()));
    ASSERT_TRUE(FileExists(second.TemporaryName()));
    RemovePendingTemporaryFiles(); // what a signal handler calls
    EXPECT_FALSE(FileExists(first.TemporaryName()));
    EXPECT_FALSE(FileExists(second.TemporaryName()));
    EXPECT_EQ(Read(File("done.pdf")), "kept");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, ALinkIsFollowedToItsTargetEvenWhenThatDoesNotExistYet) {
    std::filesystem::create_directory(File("sub"));
    // A chain of a relative and an absolute link, the last one dangling.
    std::filesystem::create_symlink("sub/middle.pdf", File("link.pdf"));
    std::filesystem::create_symlink(File("sub/target.pdf"), File("sub/middle.pdf"));
    Write(File("link.pdf"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(File("link.pdf")));
    EXPECT_TRUE(std::filesystem::is_symlink(File("sub/middle.pdf")));
    EXPECT_EQ(Read(File("sub/target.pdf")), "new");
    EXPECT_EQ(Entries(), 2u);
}

namespace {

// A stream that records what it is given, taking Delay for each write, and fails at the FailAt-th write.
class TRecordingStream : public TkpStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* Buffer, int64_t Count) override {
        if (Writes++ == FailAt)
            throw EWriteError("disk full");
        std::this_thread::sleep_for(Delay);
        Bytes.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
        return Count;
    }
    int64_t Seek(int64_t, TkpSeekOrigin) override { return static_cast<int64_t>(Bytes.size()); }
    std::string Bytes;
    int Writes = 0;
    int FailAt = -1;
    std::chrono::milliseconds Delay{0};
};

} // namespace

TEST(AsyncWriter, WritesBuffersAndMappedPartsInTheOrderGiven) {
    const std::string mapped = std::string(300000, 'm') + "tail";
    TTempFile file(mapped);
    std::unique_ptr<TkpMemoryStream> mapping = MapWholeFile(file.Path);
    ASSERT_NE(mapping->Owner(), nullptr);
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "slow target" : "fast target");
        TRecordingStream target;
        target.Delay = std::chrono::milliseconds(slow ? 1 : 0);
        std::string expected;
        {
            // Room for two small buffers only: a writer ahead of its target waits rather than piling up.
            TkpAsyncWriter writer(target, 8);
            std::string buffer;
            for (int i = 0; i < 40; ++i) {
                buffer.assign(i % 7 + 1, static_cast<char>('a' + i % 26));
                expected += buffer;
                buffer = writer.Write(std::move(buffer));
                EXPECT_TRUE(buffer.empty());
                if (i % 10 == 3) {
                    const std::string_view part = mapping->View().substr(static_cast<size_t>(i), 100000);
                    writer.WriteMapped(mapping->Owner(), part);
                    expected += part;
                }
            }
            writer.Finish();
            EXPECT_EQ(target.Bytes, expected);
        }
        EXPECT_EQ(target.Bytes, expected);
    }
    // The mapping was let go as it was written, not closed: it still reads the file.
    EXPECT_EQ(mapping->View(), mapped);
}

TEST(AsyncWriter, AFailureOfTheTargetIsRaisedAndWhatFollowsIsNotWritten) {
    TRecordingStream target;
    target.FailAt = 2;
    TkpAsyncWriter writer(target, 1 << 20);
    writer.Write("one");
    writer.Write("two");
    writer.Write("three");
    EXPECT_THROW(writer.Finish(), EWriteError);
    EXPECT_THROW(writer.Write("four"), EWriteError);
    EXPECT_EQ(target.Bytes, "onetwo");
}

TEST(AsyncWriter, StopsWithoutWritingTheRestWhenLeftUnfinished) {
    TRecordingStream target;
    // Writing all hundred would take two seconds.
    target.Delay = std::chrono::milliseconds(20);
    {
        TkpAsyncWriter writer(target, 1 << 20);
        for (int i = 0; i < 100; ++i)
            writer.Write(std::string(10, 'x'));
    } // a save that failed midway: no waiting for the other hundred writes
    EXPECT_LT(target.Bytes.size(), 1000u);
    EXPECT_EQ(target.Bytes.size() % 10, 0u);
}
