// Byte streams: the abstract stream the engine reads and writes through, an in-memory stream and a file
// stream for the output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

enum class TkpSeekOrigin { soBeginning, soCurrent, soEnd };

class TkpStream {
public:
    virtual ~TkpStream() = default;

    // Read and Write move up to Count bytes and return how many moved.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t NewSize);

    int64_t Position() { return Seek(0, TkpSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TkpSeekOrigin::soBeginning); }

    // Exactly Count bytes or EReadError / EWriteError.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    void WriteString(std::string_view Bytes) {
        WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }

    // Copies Count bytes from Source's position; a Count of 0 copies the whole of Source from its start.
    // Returns the number of bytes copied.
    int64_t CopyFrom(TkpStream& Source, int64_t Count);
    // The whole content, read from the start; the position ends at the end.
    std::string ReadAll();
};

// A read-only private mapping of a whole file (MapWholeFile), unmapped when the last stream over it goes.
class TkpMappedFile {
public:
    TkpMappedFile(void* Address, size_t Size) : FAddress(Address), FSize(Size) {}
    ~TkpMappedFile();
    TkpMappedFile(const TkpMappedFile&) = delete;
    TkpMappedFile& operator=(const TkpMappedFile&) = delete;
    std::string_view Bytes() const { return {static_cast<const char*>(FAddress), FSize}; }
    // Lets the system drop the pages that lie wholly within Part (bytes of this mapping) from memory; they
    // are read from the file again if used again.
    void Release(std::string_view Part) const;
    // Maps the pages Part touches in one go, ahead of a write from them.
    void Populate(std::string_view Part) const;

private:
    // The page-aligned range [first, last) of Part: the pages it touches, or only those wholly within it.
    std::pair<uintptr_t, uintptr_t> PagesOf(std::string_view Part, bool Touched) const;

    void* FAddress;
    size_t FSize;
};

// A growable in-memory stream over one contiguous buffer. It may also stand for a slice of a mapped file,
// kept alive by the mapping, which copies share: such a stream is read in place, and
// its bytes are copied into a buffer of its own only when it is changed or asked for as a string.
class TkpMemoryStream : public TkpStream {
public:
    TkpMemoryStream() = default;
    explicit TkpMemoryStream(std::string Bytes) : FData(std::move(Bytes)) {}
    // A stream over Bytes, a slice of Owner.
    TkpMemoryStream(std::shared_ptr<const TkpMappedFile> Owner, std::string_view Bytes)
        : FOwner(std::move(Owner)), FView(Bytes) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) override;
    int64_t Size() override { return static_cast<int64_t>(View().size()); }
    void SetSize(int64_t NewSize) override;

    // The bytes, wherever they are held; valid until the stream is changed.
    std::string_view View() const { return FOwner ? FView : std::string_view(FData); }
    // The mapping the bytes are a slice of, or nil when the stream holds its own.
    const std::shared_ptr<const TkpMappedFile>& Owner() const { return FOwner; }
    // A stream over the same bytes: shared when they are held elsewhere, else copied.
    std::unique_ptr<TkpMemoryStream> Copy() const;
    // Direct access to the buffer (bytes held elsewhere are copied into it first); whoever changes its
    // length keeps the position within it.
    const std::string& Bytes() const {
        Own();
        return FData;
    }
    std::string& Memory() {
        Own();
        return FData;
    }
    // Takes over Bytes as the whole content and moves to the start.
    void Assign(std::string Bytes);
    std::string TakeBytes();
    void Clear() { Assign(std::string()); }

private:
    // Copies bytes held elsewhere into the stream's own buffer.
    void Own() const;

    mutable std::string FData;
    mutable std::shared_ptr<const TkpMappedFile> FOwner;
    mutable std::string_view FView;
    int64_t FPosition = 0;
};

enum class TkpFileMode { fmOpenRead, fmCreate };

// A file on disk. Opening for reading allows others to read and write the file meanwhile.
class TkpFileStream : public TkpStream {
public:
    // Raises an Exception naming the file and the system's reason when it cannot be opened.
    TkpFileStream(const std::string& FileName, TkpFileMode Mode);
    ~TkpFileStream() override;
    TkpFileStream(const TkpFileStream&) = delete;
    TkpFileStream& operator=(const TkpFileStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) override;
    // Flushes and closes; raises when the data could not be written completely.
    void Close();

private:
    std::FILE* FFile = nullptr;
    std::string FFileName;
};

// Writes a file that appears under its name only once it is complete: the bytes go to a new file in the
// same folder, which Commit flushes to disk and renames over the name (through a symbolic link, onto the
// file it points at). Destroyed without Commit, the stream removes that file; a file that had the name
// keeps its content.
class TkpAtomicFileStream : public TkpStream {
public:
    // Raises SFCreateError naming FileName when the file beside it cannot be created.
    explicit TkpAtomicFileStream(const std::string& FileName);
    ~TkpAtomicFileStream() override;
    TkpAtomicFileStream(const TkpAtomicFileStream&) = delete;
    TkpAtomicFileStream& operator=(const TkpAtomicFileStream&) = delete;

    // Nothing can be read back.
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TkpSeekOrigin Origin) override;
    // Flushes, closes and puts the file in place; raises SFWriteError when any of it fails.
    void Commit();

    // Where the bytes go until Commit.
    const std::string& TemporaryName() const { return FTemporaryName; }

private:
    [[noreturn]] void RaiseWriteError(int Error) const;
    // Enters the temporary file into the table RemovePendingTemporaryFiles works through, or takes it out.
    void Register();
    void Unregister();

    static constexpr int64_t WritebackBlock = int64_t(4) << 20;
    int FHandle = -1;
    int64_t FWritten = 0;       // bytes written so far
    int64_t FWritebackFrom = 0; // where the part not yet handed to writeback starts
    std::string FFileName;      // the name the caller gave, for messages
    std::string FTargetName;    // that name, or the file a symbolic link of that name points at
    std::string FTemporaryName;
    int FSlot = -1; // its place in that table, -1 when it has none
};

// Writes to a stream on a thread of its own, so that the system's work of putting bytes into a file overlaps
// the building of the next ones. Blocks are written in the order given; at most MaxPending bytes of buffers
// wait (one buffer more when none does), while parts of mapped files cost no memory and wait unbounded. The
// first failure of the thread is raised by the next call and by Finish, which returns once everything given
// is written.
class TkpAsyncWriter {
public:
    TkpAsyncWriter(TkpStream& Target, size_t MaxPending);
    // Stops the thread; blocks not written yet are dropped (a save that did not finish leaves no file).
    ~TkpAsyncWriter();
    TkpAsyncWriter(const TkpAsyncWriter&) = delete;
    TkpAsyncWriter& operator=(const TkpAsyncWriter&) = delete;

    // Hands Block over; what comes back is an empty buffer to fill next (one written already, when there is
    // one, so that buffers are reused).
    std::string Write(std::string Block);
    // Bytes of Mapping, written without a copy and let go from memory once written (TkpMappedFile::Release);
    // the mapping stays until then.
    void WriteMapped(std::shared_ptr<const TkpMappedFile> Mapping, std::string_view Bytes);
    void Finish();

private:
    struct TkpJob {
        std::string Owned;
        std::shared_ptr<const TkpMappedFile> Mapping;
        std::string_view Held; // a part of Mapping
        std::string_view Bytes() const { return Mapping ? Held : std::string_view(Owned); }
    };
    void Enqueue(TkpJob Job);
    void Run();
    void RaiseFailure();

    struct TkpState;
    std::unique_ptr<TkpState> FState;
    TkpStream& FTarget;
    size_t FMaxPending;
};

// Removes the files of every atomic file stream not yet committed or destroyed. Only async-signal-safe calls:
// a program's SIGINT and SIGTERM handlers call it, so that an interrupted save leaves nothing behind.
void RemovePendingTemporaryFiles() noexcept;

// The run time's messages for files that cannot be created or written: the name and the system's reason.
extern const char* const SFCreateError; // "Impossible de créer le fichier \"%s\". %s"
extern const char* const SFWriteError;  // "Cannot write file \"%s\". %s"

// Reads a whole file into memory; raises when it cannot be read.
std::string ReadWholeFile(const std::string& FileName);
// A stream over the whole file, mapped read-only and private: its pages are read when they are used, and
// streams over slices of it (TkpMemoryStream with its owner) keep the mapping alive. A file that cannot be
// mapped is read whole instead. Raises when the file cannot be opened or read.
std::unique_ptr<TkpMemoryStream> MapWholeFile(const std::string& FileName);
bool FileExists(const std::string& FileName);
