#include "kpStreams.h"

#include "kpClasses.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

const char* const SFCreateError = "Impossible de créer le fichier \"%s\". %s";
const char* const SFWriteError = "Cannot write file \"%s\". %s";

int64_t TkpStream::Size() {
    const int64_t position = Position();
    const int64_t size = Seek(0, TkpSeekOrigin::soEnd);
    Seek(position, TkpSeekOrigin::soBeginning);
    return size;
}

void TkpStream::SetSize(int64_t) {
    throw EWriteError("Stream size cannot be changed");
}

void TkpStream::ReadBuffer(void* Buffer, int64_t Count) {
    if (Count > 0 && Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TkpStream::WriteBuffer(const void* Buffer, int64_t Count) {
    if (Count > 0 && Write(Buffer, Count) != Count)
        throw EWriteError("Stream write error");
}

int64_t TkpStream::CopyFrom(TkpStream& Source, int64_t Count) {
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    if (auto* memory = dynamic_cast<TkpMemoryStream*>(&Source)) {
        const int64_t position = memory->Position();
        if (Count > memory->Size() - position)
            throw EReadError("Stream read error");
        WriteBuffer(memory->View().data() + position, Count);
        memory->SetPosition(position + Count);
        return Count;
    }
    std::string block(std::min<int64_t>(Count, 1 << 20), '\0');
    int64_t left = Count;
    while (left > 0) {
        const int64_t chunk = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
        Source.ReadBuffer(block.data(), chunk);
        WriteBuffer(block.data(), chunk);
        left -= chunk;
    }
    return Count;
}

std::string TkpStream::ReadAll() {
    if (auto* memory = dynamic_cast<TkpMemoryStream*>(this)) {
        memory->SetPosition(memory->Size());
        return std::string(memory->View());
    }
    SetPosition(0);
    std::string result(static_cast<size_t>(Size()), '\0');
    ReadBuffer(result.data(), static_cast<int64_t>(result.size()));
    return result;
}

void TkpMemoryStream::Own() const {
    if (!FOwner)
        return;
    FData.assign(FView.data(), FView.size());
    FOwner.reset();
    FView = std::string_view();
}

std::unique_ptr<TkpMemoryStream> TkpMemoryStream::Copy() const {
    if (FOwner)
        return std::make_unique<TkpMemoryStream>(FOwner, FView);
    return std::make_unique<TkpMemoryStream>(FData);
}

int64_t TkpMemoryStream::Read(void* Buffer, int64_t Count) {
    const int64_t available = std::max<int64_t>(0, Size() - FPosition);
    const int64_t n = std::clamp<int64_t>(Count, 0, available);
    if (n > 0)
        std::memcpy(Buffer, View().data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TkpMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0)
        return 0;
    Own();
    const auto position = static_cast<size_t>(FPosition);
    if (position == FData.size())
        FData.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
    else {
        if (position + static_cast<size_t>(Count) > FData.size())
            FData.resize(position + static_cast<size_t>(Count));
        std::memcpy(FData.data() + position, Buffer, static_cast<size_t>(Count));
    }
    FPosition += Count;
    return Count;
}

int64_t TkpMemoryStream::Seek(int64_t Offset, TkpSeekOrigin Origin) {
    switch (Origin) {
    case TkpSeekOrigin::soBeginning:
        FPosition = Offset;
        break;
    case TkpSeekOrigin::soCurrent:
        FPosition += Offset;
        break;
    case TkpSeekOrigin::soEnd:
        FPosition = Size() + Offset;
        break;
    }
    FPosition = std::max<int64_t>(0, FPosition);
    return FPosition;
}

void TkpMemoryStream::SetSize(int64_t NewSize) {
    Own();
    FData.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
    FPosition = std::min<int64_t>(FPosition, Size());
}

void TkpMemoryStream::Assign(std::string Bytes) {
    FOwner.reset();
    FView = std::string_view();
    FData = std::move(Bytes);
    FPosition = 0;
}

std::string TkpMemoryStream::TakeBytes() {
    Own();
    std::string result = std::move(FData);
    FData.clear();
    FPosition = 0;
    return result;
}

TkpFileStream::TkpFileStream(const std::string& FileName, TkpFileMode Mode) : FFileName(FileName) {
    FFile = std::fopen(FileName.c_str(), Mode == TkpFileMode::fmCreate ? "wb" : "rb");
    if (!FFile && Mode == TkpFileMode::fmCreate)
        throw Exception(FormatMessage(SFCreateError, FileName.c_str(), std::strerror(errno)));
    if (!FFile)
        throw Exception(FormatMessage("Cannot open file \"%s\". %s", FileName.c_str(), std::strerror(errno)));
}

TkpFileStream::~TkpFileStream() {
    if (FFile)
        std::fclose(FFile);
}

int64_t TkpFileStream::Read(void* Buffer, int64_t Count) {
    return Count > 0 ? static_cast<int64_t>(std::fread(Buffer, 1, static_cast<size_t>(Count), FFile)) : 0;
}

int64_t TkpFileStream::Write(const void* Buffer, int64_t Count) {
    return Count > 0 ? static_cast<int64_t>(std::fwrite(Buffer, 1, static_cast<size_t>(Count), FFile)) : 0;
}

int64_t TkpFileStream::Seek(int64_t Offset, TkpSeekOrigin Origin) {
    const int whence = Origin == TkpSeekOrigin::soBeginning ? SEEK_SET
                       : Origin == TkpSeekOrigin::soCurrent ? SEEK_CUR
                                                            : SEEK_END;
    if (std::fseek(FFile, Offset, whence) != 0)
        throw EReadError("Stream seek error");
    return std::ftell(FFile);
}

void TkpFileStream::Close() {
    if (!FFile)
        return;
    const bool failed = std::ferror(FFile) != 0;
    const bool closeFailed = std::fclose(FFile) != 0;
    const int error = errno;
    FFile = nullptr;
    if (failed || closeFailed)
        throw EWriteError(FormatMessage(SFWriteError, FFileName.c_str(), std::strerror(error)));
}

namespace {

std::string FolderOf(const std::string& FileName) {
    const size_t slash = FileName.rfind('/');
    return slash == std::string::npos ? std::string() : FileName.substr(0, slash + 1);
}

// The name a chain of symbolic links ends in, also when the last link points at no file yet (which realpath
// refuses); Name itself when it is no link.
std::string FollowLinks(const std::string& Name) {
    std::string name = Name;
    struct stat info {};
    for (int hops = 0; hops < 40 && ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++hops) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.c_str(), target, sizeof target - 1);
        if (length <= 0)
            break;
        const std::string link(target, static_cast<size_t>(length));
        name = link[0] == '/' ? link : FolderOf(name) + link;
    }
    return name;
}

// Temporary files of saves in progress, for a signal handler to remove: fixed storage, since the handler may
// neither allocate nor take a lock. A slot is taken by a compare-exchange on its state.
constexpr int PendingSlots = 8;
struct PendingFile {
    std::atomic<int> State{0}; // 0 free, 1 being filled, 2 holds a name
    char Name[PATH_MAX];
};
PendingFile PendingFiles[PendingSlots];

} // namespace

void RemovePendingTemporaryFiles() noexcept {
    for (PendingFile& file : PendingFiles)
        if (file.State.load() == 2)
            ::unlink(file.Name);
}

void TkpAtomicFileStream::Register() {
    if (FTemporaryName.size() >= PATH_MAX)
        return;
    for (int i = 0; i < PendingSlots; ++i) {
        int expected = 0;
        if (PendingFiles[i].State.compare_exchange_strong(expected, 1)) {
            std::memcpy(PendingFiles[i].Name, FTemporaryName.c_str(), FTemporaryName.size() + 1);
            PendingFiles[i].State.store(2);
            FSlot = i;
            return;
        }
    }
}

void TkpAtomicFileStream::Unregister() {
    if (FSlot >= 0)
        PendingFiles[FSlot].State.store(0);
    FSlot = -1;
}

TkpAtomicFileStream::TkpAtomicFileStream(const std::string& FileName)
    : FFileName(FileName), FTargetName(FileName) {
    // Renaming over a symbolic link would replace the link; the file it points at is what the user means.
    struct stat info {};
    FTargetName = FollowLinks(FileName);
    // A short name of our own in the target's folder, so that the rename stays within one file system and
    // a long target name cannot make it too long.
    static std::atomic<uint32_t> counter{0};
    const std::string folder = FolderOf(FTargetName);
    int error = 0;
    for (int attempt = 0; attempt < 100 && FHandle < 0; ++attempt) {
        FTemporaryName =
            folder + ".tkp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
        FHandle = ::open(FTemporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        if (FHandle < 0 && error != EEXIST)
            break;
    }
    if (FHandle < 0)
        throw Exception(FormatMessage(SFCreateError, FFileName.c_str(), std::strerror(error)));
    Register();
    // A file replaced by a new one keeps its permissions, as it would when truncated and written again.
    if (::stat(FTargetName.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::fchmod(FHandle, info.st_mode & 07777);
}

TkpAtomicFileStream::~TkpAtomicFileStream() {
    if (FHandle >= 0) {
        ::close(FHandle);
        ::unlink(FTemporaryName.c_str());
    }
    Unregister();
}

int64_t TkpAtomicFileStream::Read(void*, int64_t) {
    return 0;
}

int64_t TkpAtomicFileStream::Write(const void* Buffer, int64_t Count) {
    if (FHandle < 0)
        RaiseWriteError(EBADF);
    const char* bytes = static_cast<const char*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, int64_t(1) << 30));
        const ssize_t written = ::write(FHandle, bytes + done, chunk);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            RaiseWriteError(written < 0 ? errno : ENOSPC);
        done += written;
    }
    // Writeback starts while the rest is still being built, so that the fsync of Commit finds little left
    // to wait for; Commit reports any failure.
    FWritten += done;
    if (FWritten - FWritebackFrom >= WritebackBlock) {
        ::sync_file_range(FHandle, FWritebackFrom, FWritten - FWritebackFrom, SYNC_FILE_RANGE_WRITE);
        FWritebackFrom = FWritten;
    }
    return done;
}

int64_t TkpAtomicFileStream::Seek(int64_t Offset, TkpSeekOrigin Origin) {
    const int whence = Origin == TkpSeekOrigin::soBeginning ? SEEK_SET
                       : Origin == TkpSeekOrigin::soCurrent ? SEEK_CUR
                                                            : SEEK_END;
    const off_t position = FHandle < 0 ? -1 : ::lseek(FHandle, Offset, whence);
    if (position < 0)
        throw EWriteError("Stream seek error");
    return position;
}

void TkpAtomicFileStream::Commit() {
    if (FHandle < 0)
        RaiseWriteError(EBADF);
    // On disk before the rename, so that a crash cannot leave a short file under the name.
    if (::fsync(FHandle) != 0)
        RaiseWriteError(errno);
    const int handle = FHandle;
    FHandle = -1;
    if (::close(handle) != 0) {
        const int error = errno;
        ::unlink(FTemporaryName.c_str());
        RaiseWriteError(error);
    }
    if (::rename(FTemporaryName.c_str(), FTargetName.c_str()) != 0) {
        const int error = errno;
        ::unlink(FTemporaryName.c_str());
        RaiseWriteError(error);
    }
    Unregister();
}

void TkpAtomicFileStream::RaiseWriteError(int Error) const {
    throw EWriteError(FormatMessage(SFWriteError, FFileName.c_str(), std::strerror(Error)));
}

// TkpAsyncWriter

struct TkpAsyncWriter::TkpState {
    std::mutex Lock;
    std::condition_variable Work; // a job came, or the end
    std::condition_variable Done; // a job was written
    std::deque<TkpJob> Jobs;
    size_t Pending = 0;      // bytes given and not yet written, the job being written included
    size_t OwnedPending = 0; // the part of them in buffers of their own (mapped bytes cost no memory)
    std::vector<std::string> Spare;
    std::exception_ptr Failure;
    bool Stop = false;
    std::thread Thread;
};

TkpAsyncWriter::TkpAsyncWriter(TkpStream& Target, size_t MaxPending)
    : FState(std::make_unique<TkpState>()), FTarget(Target), FMaxPending(MaxPending) {
    // Room for the buffers that come back, made here: the thread allocates nothing, and so needs no memory
    // pool (malloc arena) of its own.
    FState->Spare.reserve(64);
    FState->Thread = std::thread([this] { Run(); });
}

TkpAsyncWriter::~TkpAsyncWriter() {
    {
        const std::lock_guard<std::mutex> lock(FState->Lock);
        FState->Stop = true;
        FState->Jobs.clear();
    }
    FState->Work.notify_one();
    FState->Thread.join();
}

void TkpAsyncWriter::Run() {
    TkpState& state = *FState;
    std::unique_lock<std::mutex> lock(state.Lock);
    for (;;) {
        state.Work.wait(lock, [&] { return state.Stop || !state.Jobs.empty(); });
        if (state.Jobs.empty())
            return;
        TkpJob job = std::move(state.Jobs.front());
        state.Jobs.pop_front();
        const bool failed = state.Failure != nullptr;
        lock.unlock();
        std::exception_ptr failure;
        if (!failed) {
            try {
                if (job.Mapping)
                    job.Mapping->Populate(job.Held);
                FTarget.WriteString(job.Bytes());
                if (job.Mapping)
                    job.Mapping->Release(job.Held);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        const size_t size = job.Bytes().size();
        const bool owned = !job.Mapping;
        job.Mapping.reset();
        lock.lock();
        if (failure && !state.Failure)
            state.Failure = failure;
        state.Pending -= size;
        if (owned)
            state.OwnedPending -= size;
        if (job.Owned.capacity() != 0) {
            job.Owned.clear();
            state.Spare.push_back(std::move(job.Owned));
        }
        state.Done.notify_all();
    }
}

void TkpAsyncWriter::RaiseFailure() {
    if (FState->Failure)
        std::rethrow_exception(FState->Failure);
}

void TkpAsyncWriter::Enqueue(TkpJob Job) {
    TkpState& state = *FState;
    std::unique_lock<std::mutex> lock(state.Lock);
    RaiseFailure();
    // A writer far ahead of the disk waits, so that the buffers waiting to be written stay few.
    const size_t owned = Job.Mapping ? 0 : Job.Bytes().size();
    state.Done.wait(lock, [&] {
        return state.Failure || state.OwnedPending == 0 || state.OwnedPending + owned <= FMaxPending;
    });
    RaiseFailure();
    state.Pending += Job.Bytes().size();
    state.OwnedPending += owned;
    state.Jobs.push_back(std::move(Job));
    lock.unlock();
    state.Work.notify_one();
}

std::string TkpAsyncWriter::Write(std::string Block) {
    if (!Block.empty()) {
        TkpJob job;
        job.Owned = std::move(Block);
        Enqueue(std::move(job));
    }
    const std::lock_guard<std::mutex> lock(FState->Lock);
    std::string spare;
    if (!FState->Spare.empty()) {
        spare = std::move(FState->Spare.back());
        FState->Spare.pop_back();
    }
    return spare;
}

void TkpAsyncWriter::WriteMapped(std::shared_ptr<const TkpMappedFile> Mapping, std::string_view Bytes) {
    if (Bytes.empty())
        return;
    TkpJob job;
    job.Mapping = std::move(Mapping);
    job.Held = Bytes;
    Enqueue(std::move(job));
}

void TkpAsyncWriter::Finish() {
    TkpState& state = *FState;
    std::unique_lock<std::mutex> lock(state.Lock);
    state.Done.wait(lock, [&] { return state.Pending == 0; });
    RaiseFailure();
}

std::string ReadWholeFile(const std::string& FileName) {
    TkpFileStream file(FileName, TkpFileMode::fmOpenRead);
    const int64_t size = file.Size();
    std::string result(static_cast<size_t>(size), '\0');
    file.ReadBuffer(result.data(), size);
    return result;
}

TkpMappedFile::~TkpMappedFile() {
    ::munmap(FAddress, FSize);
}

void TkpMappedFile::Release(std::string_view Part) const {
    // Only the pages wholly within Part: the pages at its ends may hold bytes still to be used.
    const auto [first, last] = PagesOf(Part, false);
    // The mapping is private and never written, so its pages are the file's and can be read again.
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void TkpMappedFile::Populate(std::string_view Part) const {
    // One call maps them all; a write() from pages not mapped yet stops at each fault and starts again, which
    // made writing mapped bytes take nearly twice as long. Kernels before 5.14 refuse the advice,
    // and the pages are then mapped as the write meets them.
    const auto [first, last] = PagesOf(Part, true);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ);
}

std::pair<uintptr_t, uintptr_t> TkpMappedFile::PagesOf(std::string_view Part, bool Touched) const {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(Part.data());
    const uintptr_t end = begin + Part.size();
    const auto low = reinterpret_cast<uintptr_t>(FAddress);
    if (begin < low || end > low + FSize)
        return {0, 0};
    if (Touched)
        return {begin / page * page, (end + page - 1) / page * page};
    return {(begin + page - 1) / page * page, end / page * page};
}

std::unique_ptr<TkpMemoryStream> MapWholeFile(const std::string& FileName) {
    const int handle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (handle >= 0 && ::fstat(handle, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<uint64_t>(info.st_size) <= SIZE_MAX) {
        const auto size = static_cast<size_t>(info.st_size);
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, handle, 0);
        ::close(handle);
        if (address != MAP_FAILED) {
            // The reader goes through the file from front to back, then jumps about in it.
            ::madvise(address, size, MADV_WILLNEED);
            auto mapping = std::make_shared<const TkpMappedFile>(address, size);
            const std::string_view bytes = mapping->Bytes();
            return std::make_unique<TkpMemoryStream>(std::move(mapping), bytes);
        }
    } else if (handle >= 0) {
        ::close(handle);
    }
    // An empty file, or one that cannot be mapped (a pipe, some network file systems): read it whole.
    return std::make_unique<TkpMemoryStream>(ReadWholeFile(FileName));
}

bool FileExists(const std::string& FileName) {
    struct stat info {};
    return ::stat(FileName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
