#include "media/mp4_relocate.h"

#include "media/mp4_boxes.h"
#include "media/mp4_check.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <limits>
#include <ostream>
#include <stop_token>
#include <string>
#include <system_error>
#include <vector>

namespace vexo::media {

namespace {

using mp4::Box;
using mp4::fourcc;

// An index larger than this is not read into memory; ffmpeg gets the clip instead.
constexpr uint64_t kMaxMoovBytes = uint64_t{256} << 20;
constexpr size_t kCopyBlock = size_t{4} << 20;
// How far the disk may lag behind the copy: what is dirty past that is waited for, so the
// final flush has at most this much left to write however slow the disk.
constexpr uint64_t kWriteBehindBytes = uint64_t{32} << 20;
// A disk may keep much of that in a cache of its own, which only a flush empties.
constexpr uint64_t kFlushEveryBytes = uint64_t{256} << 20;
// A real index has hundreds of boxes; a damaged one of millions of tiny boxes would cost
// far more memory than the clip is worth.
constexpr int kMaxIndexBoxes = 1 << 16;

bool one_of(uint32_t type, std::initializer_list<const char*> types)
{
    return std::any_of(types.begin(), types.end(),
                       [type](const char* t) { return fourcc(t) == type; });
}

// One box of the index as it will be written again.
struct Node {
    enum Kind { Leaf, Container, ChunkOffsets };
    Kind kind = Leaf;
    uint32_t type = 0;
    uint32_t header_size = 8;
    uint64_t payload_begin = 0;  // leaf: its payload within the index buffer
    uint64_t payload_end = 0;
    std::vector<Node> children;
    // Chunk offsets: the table's version and flags, the offsets, and whether it is (or
    // becomes) a co64 table.
    uint32_t version_flags = 0;
    std::vector<uint64_t> offsets;
    bool wide = false;
};

// Where each media data box of the source lands: new = old + moov size - `minus`.
struct MediaData {
    uint64_t payload = 0;
    uint64_t end = 0;
    uint64_t minus = 0;
};

class IndexParser {
public:
    IndexParser(const std::string& bytes, const std::vector<MediaData>& media)
        : bytes_(bytes), media_(media)
    {
    }

    // False for anything that is not a plain, self-contained, unfragmented index.
    bool parse(Node& moov)
    {
        moov.kind = Node::Container;
        return children_of(moov, 0, bytes_.size()) && tracks_ > 0;
    }
    int tracks() const { return tracks_; }

private:
    const unsigned char* at(uint64_t offset) const
    {
        return reinterpret_cast<const unsigned char*>(bytes_.data()) + offset;
    }

    bool children_of(Node& parent, uint64_t begin, uint64_t end)
    {
        const auto boxes = mp4::parse_boxes(at(0), begin, end);
        if (!boxes)
            return false;
        for (const Box& box : *boxes) {
            if (++boxes_ > kMaxIndexBoxes)
                return false;
            Node node;
            node.type = box.type;
            node.header_size = box.header_size;
            node.payload_begin = box.payload();
            node.payload_end = box.end();
            if (!read_node(parent.type, node))
                return false;
            parent.children.push_back(std::move(node));
        }
        return true;
    }

    bool read_node(uint32_t parent, Node& node)
    {
        const uint32_t type = node.type;
        if (type == fourcc("trak")) {
            if (parent != fourcc("moov"))
                return false;
            ++tracks_;
            const int tables_before = chunk_tables_;
            node.kind = Node::Container;
            // Every track has exactly one chunk offset table.
            return children_of(node, node.payload_begin, node.payload_end) &&
                   chunk_tables_ == tables_before + 1;
        }
        // Each container in its one place, which also bounds the depth.
        if (one_of(type, {"mdia", "minf", "stbl", "dinf"})) {
            const uint32_t expected = type == fourcc("mdia")   ? fourcc("trak")
                                      : type == fourcc("minf") ? fourcc("mdia")
                                                               : fourcc("minf");
            if (parent != expected)
                return false;
            node.kind = Node::Container;
            return children_of(node, node.payload_begin, node.payload_end);
        }
        if (one_of(type, {"stco", "co64"}))
            return parent == fourcc("stbl") && read_chunk_offsets(node);
        if (type == fourcc("dref"))
            return self_contained(node);
        if (type == fourcc("meta"))
            return no_item_locations(node);
        // Movie fragments and sample auxiliary offsets point into the file as well.
        if (one_of(type, {"mvex", "saio", "iloc"}))
            return false;
        // A sample table box not known to be free of file offsets might hold some.
        if (parent == fourcc("stbl") &&
            !one_of(type, {"stsd", "stts", "ctts", "cslg", "stss", "stps", "stsh", "sdtp", "stsc",
                           "stsz", "stz2", "sgpd", "sbgp", "subs", "padb", "stdp"}))
            return false;
        return true;
    }

    bool read_chunk_offsets(Node& node)
    {
        const uint64_t size = node.payload_end - node.payload_begin;
        if (size < 8)
            return false;
        node.kind = Node::ChunkOffsets;
        node.wide = node.type == fourcc("co64");
        node.version_flags = mp4::read_u32(at(node.payload_begin));
        const uint64_t count = mp4::read_u32(at(node.payload_begin + 4));
        const uint64_t entry = node.wide ? 8 : 4;
        if (node.version_flags != 0 || count * entry != size - 8)
            return false;
        node.offsets.reserve(count);
        const unsigned char* p = at(node.payload_begin + 8);
        for (uint64_t i = 0; i < count; ++i, p += entry) {
            const uint64_t offset = node.wide ? mp4::read_u64(p) : mp4::read_u32(p);
            // Every chunk lies in media data that moves with it.
            if (!find_media(offset))
                return false;
            node.offsets.push_back(offset);
        }
        ++chunk_tables_;
        return true;
    }

    const MediaData* find_media(uint64_t offset) const
    {
        for (const MediaData& m : media_)
            if (offset >= m.payload && offset <= m.end)
                return &m;
        return nullptr;
    }

    // Data in another file is not ours to move.
    bool self_contained(const Node& node) const
    {
        const uint64_t size = node.payload_end - node.payload_begin;
        if (size < 8)
            return false;
        const uint32_t count = mp4::read_u32(at(node.payload_begin + 4));
        const auto entries = mp4::parse_boxes(at(0), node.payload_begin + 8, node.payload_end);
        if (!entries || entries->size() != count)
            return false;
        for (const Box& entry : *entries)
            if (entry.size < 12 || (mp4::read_u32(at(entry.payload())) & 1) == 0)
                return false;
        return true;
    }

    // `meta` is a full box in ISO files and a plain one in QuickTime files; item
    // locations in either hold file offsets.
    bool no_item_locations(const Node& node) const
    {
        for (uint64_t skip : {uint64_t{4}, uint64_t{0}}) {
            if (node.payload_end - node.payload_begin < skip)
                continue;
            const auto items = mp4::parse_boxes(at(0), node.payload_begin + skip, node.payload_end);
            if (!items)
                continue;
            return std::none_of(items->begin(), items->end(),
                                [](const Box& b) { return b.type == fourcc("iloc"); });
        }
        return false;
    }

    const std::string& bytes_;
    const std::vector<MediaData>& media_;
    int tracks_ = 0;
    int chunk_tables_ = 0;
    int boxes_ = 0;
};

uint64_t payload_size(const Node& node)
{
    switch (node.kind) {
        case Node::ChunkOffsets:
            return 8 + node.offsets.size() * (node.wide ? 8 : 4);
        case Node::Container: {
            uint64_t total = 0;
            for (const Node& child : node.children)
                total += child.header_size + payload_size(child);
            return total;
        }
        case Node::Leaf:
            break;
    }
    return node.payload_end - node.payload_begin;
}

uint64_t moved(uint64_t offset, const std::vector<MediaData>& media, uint64_t moov_size)
{
    for (const MediaData& m : media)
        if (offset >= m.payload && offset <= m.end)
            return offset + moov_size - m.minus;
    return offset;  // not reached: every offset was found in media data when parsed
}

// Widens each stco table that an offset no longer fits; true when one was widened.
bool widen_overflowing(Node& node, const std::vector<MediaData>& media, uint64_t moov_size)
{
    bool widened = false;
    for (Node& child : node.children)
        widened |= widen_overflowing(child, media, moov_size);
    if (node.kind != Node::ChunkOffsets || node.wide)
        return widened;
    for (uint64_t offset : node.offsets)
        if (moved(offset, media, moov_size) > std::numeric_limits<uint32_t>::max()) {
            node.wide = true;
            return true;
        }
    return widened;
}

void put_header(std::string& out, uint32_t header_size, uint32_t type, uint64_t size)
{
    unsigned char header[16];
    if (header_size == 16) {
        mp4::write_u32(header, 1);
        mp4::write_u64(header + 8, size);
    } else {
        mp4::write_u32(header, static_cast<uint32_t>(size));
    }
    mp4::write_u32(header + 4, type);
    out.append(reinterpret_cast<const char*>(header), header_size);
}

void serialize(const Node& node, const std::string& source, const std::vector<MediaData>& media,
               uint64_t moov_size, std::string& out)
{
    put_header(out, node.header_size,
               node.kind == Node::ChunkOffsets && node.wide ? fourcc("co64") : node.type,
               node.header_size + payload_size(node));
    switch (node.kind) {
        case Node::Leaf:
            out.append(source, node.payload_begin, node.payload_end - node.payload_begin);
            break;
        case Node::Container:
            for (const Node& child : node.children)
                serialize(child, source, media, moov_size, out);
            break;
        case Node::ChunkOffsets: {
            unsigned char field[8];
            mp4::write_u32(field, node.version_flags);
            mp4::write_u32(field + 4, static_cast<uint32_t>(node.offsets.size()));
            out.append(reinterpret_cast<const char*>(field), 8);
            for (uint64_t offset : node.offsets) {
                const uint64_t target = moved(offset, media, moov_size);
                if (node.wide)
                    mp4::write_u64(field, target);
                else
                    mp4::write_u32(field, static_cast<uint32_t>(target));
                out.append(reinterpret_cast<const char*>(field), node.wide ? 8 : 4);
            }
            break;
        }
    }
}

bool fits_header(const Node& node)
{
    if (node.header_size == 8 &&
        node.header_size + payload_size(node) > std::numeric_limits<uint32_t>::max())
        return false;
    return std::all_of(node.children.begin(), node.children.end(), fits_header);
}

// Each byte equals the next and the first is zero; memcmp is far faster than a loop.
bool all_zero(const char* data, size_t size)
{
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

// Copies [offset, offset + size) of `in` to `out`, the file `out_path`. Whole blocks of
// zeros become holes (sparse files stay sparse), except at the very end, which is always
// written. Each block written starts on its way to the disk, and every so many blocks the
// copy waits for the disk (its own cache too): the final flush, which a stop cannot cut
// short, then has little left. False on a failure, and once `stop` is requested.
bool copy_range(std::istream& in, std::ostream& out, const std::filesystem::path& out_path,
                uint64_t offset, uint64_t size, bool ends_output, std::vector<char>& buffer,
                const std::stop_token& stop)
{
    in.seekg(static_cast<std::streamoff>(offset));
    std::error_code ignored;  // the final flush reports what fails
    while (size > 0) {
        if (stop.stop_requested())
            return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, buffer.size()));
        if (!in.read(buffer.data(), static_cast<std::streamsize>(n)))
            return false;
        size -= n;
        if (n == buffer.size() && !(ends_output && size == 0) && all_zero(buffer.data(), n)) {
            out.seekp(static_cast<std::streamoff>(n), std::ios::cur);
        } else if (out.write(buffer.data(), static_cast<std::streamsize>(n)).flush()) {
            const auto written = static_cast<uint64_t>(out.tellp());
            if (written / kFlushEveryBytes != (written - n) / kFlushEveryBytes)
                platform::flush_file(out_path, ignored, stop);
            else
                platform::start_writeback(
                    out_path, written > kWriteBehindBytes ? written - kWriteBehindBytes : 0);
        }
        if (!out)
            return false;
    }
    return true;
}

void remove_quietly(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

RelocationPlan plan_relocation(std::istream& in, uint64_t size)
{
    RelocationPlan plan;
    const auto top = mp4::read_boxes(in, 0, size, true);
    // Anything but ftyp first, one moov, media data and padding is left to ffmpeg.
    if (!top || top->empty() || top->front().type != fourcc("ftyp"))
        return plan;
    const Box* moov = nullptr;
    bool media_before_moov = false;
    for (size_t i = 1; i < top->size(); ++i) {
        const Box& box = (*top)[i];
        if (box.type == fourcc("moov")) {
            if (moov)
                return plan;
            moov = &box;
        } else if (box.type == fourcc("mdat")) {
            media_before_moov |= !moov;
        } else if (!one_of(box.type, {"free", "skip", "wide"})) {
            return plan;
        }
    }
    if (!moov || moov->size > kMaxMoovBytes)
        return plan;

    std::vector<MediaData> media;
    for (const Box& box : *top)
        if (box.type == fourcc("mdat"))
            media.push_back({box.payload(), box.end(), box.offset > moov->offset ? moov->size : 0});

    std::string index(static_cast<size_t>(moov->size - moov->header_size), '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(moov->payload()));
    if (!in.read(index.data(), static_cast<std::streamsize>(index.size()))) {
        plan.outcome = Relocation::Failed;
        return plan;
    }
    Node root;
    root.type = fourcc("moov");
    // A size-0 moov gets a real size: it will not be last any more.
    root.header_size = moov->to_end ? 8 : moov->header_size;
    IndexParser parser(index, media);
    if (!parser.parse(root))
        return plan;
    plan.tracks = parser.tracks();
    if (!media_before_moov) {
        plan.outcome = Relocation::AlreadyFastStart;
        return plan;
    }

    // Moving the data by the index's size may push offsets past 32 bits; widening a
    // table grows the index and moves the data further: repeat until nothing changes.
    uint64_t moov_size = root.header_size + payload_size(root);
    while (widen_overflowing(root, media, moov_size))
        moov_size = root.header_size + payload_size(root);
    if (!fits_header(root))
        return plan;

    plan.moov.reserve(static_cast<size_t>(moov_size));
    serialize(root, index, media, moov_size, plan.moov);
    plan.head_end = top->front().end();
    for (size_t i = 1; i < top->size(); ++i)
        if (&(*top)[i] != moov)
            plan.tail.push_back({(*top)[i].offset, (*top)[i].size});
    plan.output_size = size - moov->size + moov_size;
    plan.outcome = Relocation::Relocated;
    return plan;
}

Relocation relocate_index_to_front(const std::filesystem::path& clip,
                                   const std::filesystem::path& temp, std::stop_token stop)
{
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(clip, ec);
    if (ec)
        return Relocation::Failed;
    // Our own handles on the clip and its rewrite stay ours: a child started meanwhile (the
    // next replay's muxer, a thumbnail's ffmpeg) would hold them and keep the clip from being
    // replaced, and the rewrite from being removed, until it ends.
    auto in_file = platform::open_file_buffer(clip, std::ios::in);
    if (!in_file)
        return Relocation::Failed;
    std::istream in(in_file.get());
    const RelocationPlan plan = plan_relocation(in, size);
    if (plan.outcome != Relocation::Relocated)
        return plan.outcome;
    if (stop.stop_requested())
        return Relocation::Stopped;

    // A file already there is someone else's: it is never taken over.
    if (!platform::create_new_file(temp, ec))
        return Relocation::Failed;
    bool written = false;
    {
        const auto out_file = platform::open_file_buffer(temp, std::ios::out);
        std::ostream out(out_file.get());
        std::vector<char> buffer(kCopyBlock);
        written = out && copy_range(in, out, temp, 0, plan.head_end, false, buffer, stop) &&
                  out.write(plan.moov.data(), static_cast<std::streamsize>(plan.moov.size()));
        for (size_t i = 0; written && i < plan.tail.size(); ++i)
            written = copy_range(in, out, temp, plan.tail[i].offset, plan.tail[i].size,
                                 i + 1 == plan.tail.size(), buffer, stop);
        written = written && out.flush();
    }
    // Our own reading ends before the clip is replaced.
    in.rdbuf(nullptr);
    in_file.reset();
    // The check reads back what the disk holds; a short file or a lost index fails it.
    written = written && !stop.stop_requested() &&
              std::filesystem::file_size(temp, ec) == plan.output_size && !ec &&
              complete_mp4_track_count(temp, true) == plan.tracks;
    // Flushing a clip-sized file may take seconds: a stop skips that, and one that comes
    // while it runs is still seen before the clip is replaced.
    bool in_use = false;
    if (written && !stop.stop_requested()) {
        if (platform::replace_keeping_access(temp, clip, ec, stop))
            return Relocation::Relocated;
        if (ec == platform::FileError::only_copy_in_temp)
            return Relocation::OnlyCopyInTemp;
        in_use = ec == std::errc::device_or_resource_busy;
    }
    remove_quietly(temp);
    if (stop.stop_requested())
        return Relocation::Stopped;
    return in_use ? Relocation::InUse : Relocation::Failed;
}

}  // namespace vexo::media
