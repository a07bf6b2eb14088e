#include "platform/file_io.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vexo::platform {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

// Reads or writes (as opened) through a buffer of its own, over a handle no child inherits.
// A read failure ends the input; a write that fails or stops short is reported to the
// stream (badbit), never taken as written.
class FileBuffer final : public std::streambuf {
public:
    FileBuffer(std::intptr_t handle, bool write) : handle_(handle), write_(write)
    {
        if (write_)
            setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~FileBuffer() override
    {
        if (write_)
            write_pending();
        file_io::close(handle_);
    }
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

protected:
    int_type underflow() override
    {
        if (write_)
            return traits_type::eof();
        const std::int64_t n = file_io::read(handle_, buffer_.data(), buffer_.size());
        if (n <= 0)
            return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

    // Large reads (a clip copied in blocks of megabytes) go straight into the caller's memory.
    std::streamsize xsgetn(char* data, std::streamsize count) override
    {
        std::streamsize done = std::min<std::streamsize>(count, egptr() - gptr());
        if (done > 0) {  // before the first read there is no buffer to copy from
            std::memcpy(data, gptr(), static_cast<std::size_t>(done));
            gbump(static_cast<int>(done));
        }
        while (done < count) {
            const std::streamsize left = count - done;
            if (left < static_cast<std::streamsize>(buffer_.size()))
                return done + std::streambuf::xsgetn(data + done, left);
            const std::int64_t n =
                file_io::read(handle_, data + done, static_cast<std::size_t>(left));
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    }

    int_type overflow(int_type c) override
    {
        if (!write_ || !write_pending())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        if (count < epptr() - pptr())
            return std::streambuf::xsputn(data, count);
        if (!write_ || !write_pending() ||
            !file_io::write_all(handle_, data, static_cast<std::size_t>(count)))
            return 0;
        return count;
    }

    int sync() override { return !write_ || write_pending() ? 0 : -1; }

    pos_type seekoff(off_type offset, std::ios::seekdir dir, std::ios::openmode) override
    {
        if (write_ && !write_pending())
            return pos_type(off_type(-1));
        // The file's position is past what is still unread in the buffer.
        const off_type unread = egptr() - gptr();
        if (dir == std::ios::cur)
            offset -= unread;
        const std::int64_t position =
            file_io::seek(handle_, offset,
                          dir == std::ios::beg   ? file_io::Whence::begin
                          : dir == std::ios::cur ? file_io::Whence::current
                                                 : file_io::Whence::end);
        setg(buffer_.data(), buffer_.data(), buffer_.data());
        return pos_type(off_type(position));
    }

    pos_type seekpos(pos_type position, std::ios::openmode which) override
    {
        return seekoff(off_type(position), std::ios::beg, which);
    }

private:
    // Writes what the buffer holds; false when it could not all be written.
    bool write_pending()
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return size == 0 || file_io::write_all(handle_, buffer_.data(), size);
    }

    std::intptr_t handle_;
    bool write_;
    std::vector<char> buffer_ = std::vector<char>(kBufferBytes);
};

}  // namespace

std::unique_ptr<std::streambuf> open_file_buffer(const std::filesystem::path& path,
                                                 std::ios::openmode mode)
{
    const bool write = (mode & std::ios::out) != 0;
    const std::intptr_t handle = file_io::open(path, write);
    if (handle == -1)
        return nullptr;
    return std::make_unique<FileBuffer>(handle, write);
}

}  // namespace vexo::platform
