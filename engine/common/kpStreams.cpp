#include "kpStreams.h"

#include "kpClasses.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
        WriteBuffer(memory->Bytes().data() + position, Count);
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
        return memory->Bytes();
    }
    SetPosition(0);
    std::string result(static_cast<size_t>(Size()), '\0');
    ReadBuffer(result.data(), static_cast<int64_t>(result.size()));
    return result;
}

int64_t TkpMemoryStream::Read(void* Buffer, int64_t Count) {
    const int64_t available = std::max<int64_t>(0, Size() - FPosition);
    const int64_t n = std::clamp<int64_t>(Count, 0, available);
    if (n > 0)
        std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TkpMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0)
        return 0;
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
    FData.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)));
    FPosition = std::min<int64_t>(FPosition, Size());
}

void TkpMemoryStream::Assign(std::string Bytes) {
    FData = std::move(Bytes);
    FPosition = 0;
}

std::string TkpMemoryStream::TakeBytes() {
    std::string result = std::move(FData);
    FData.clear();
    FPosition = 0;
    return result;
}

TkpFileStream::TkpFileStream(const std::string& FileName, TkpFileMode Mode) : FFileName(FileName) {
    FFile = std::fopen(FileName.c_str(), Mode == TkpFileMode::fmCreate ? "wb" : "rb");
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
    FFile = nullptr;
    if (failed || closeFailed)
        throw EWriteError(FormatMessage("Cannot write file \"%s\"", FFileName.c_str()));
}

std::string ReadWholeFile(const std::string& FileName) {
    TkpFileStream file(FileName, TkpFileMode::fmOpenRead);
    const int64_t size = file.Size();
    std::string result(static_cast<size_t>(size), '\0');
    file.ReadBuffer(result.data(), size);
    return result;
}

bool FileExists(const std::string& FileName) {
    struct stat info {};
    return ::stat(FileName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
