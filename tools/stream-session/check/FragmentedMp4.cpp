/*
 * Builds a small fragmented MP4 in memory, from the innermost boxes outward: fields are appended
 * to a string in big-endian order, and Box or FullBox then puts the size and type in front of the
 * finished content. MakeFragmentedMp4 makes the fragments first, because the sidx has to list
 * their sizes, then joins the parts in file order and notes each span from the length reached so
 * far. The only shared state is constants, so equal arguments give equal bytes.
 */
#include "FragmentedMp4.h"

// Only the boxes a reader of the index and a player's demuxer look for are
// written, each with its true size; the sample description is left empty, as
// the origin serves bytes, not pictures.

namespace {

constexpr uint32_t kTrackId = 1;
// 1.0 is 0x00010000 in the 16.16 entries, but 0x40000000 in the last one, which is 2.30 fixed
// point.
constexpr uint32_t kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
// Each letter is its ASCII code less 0x60: u 21, n 14, d 4, and 21 * 1024 + 14 * 32 + 4 = 0x55C4.
constexpr uint16_t kLanguageUnd = 0x55C4;  // "und", packed 5 bits a letter
// Makes the trun's data offset count from the first byte of its own moof, so a fragment can be
// built before its place in the file is known.
constexpr uint32_t kTfhdDefaultBaseIsMoof = 0x020000;
constexpr uint32_t kTrunDataOffset = 0x000001;
constexpr uint32_t kTrunSampleDuration = 0x000100;
constexpr uint32_t kTrunSampleSize = 0x000200;
constexpr uint32_t kSidxStartsWithSap = 0x80000000u;
constexpr uint32_t kSidxSapType1 = 0x10000000u;
constexpr size_t kBoxHeader = 8;
constexpr size_t kPayloadStep = 16;

void Be16(std::string& out, uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xff);
}

void Be32(std::string& out, uint32_t v) {
    Be16(out, static_cast<uint16_t>(v >> 16));
    Be16(out, static_cast<uint16_t>(v & 0xffff));
}

void Be64(std::string& out, uint64_t v) {
    Be32(out, static_cast<uint32_t>(v >> 32));
    Be32(out, static_cast<uint32_t>(v & 0xffffffffu));
}

void Zeros(std::string& out, size_t count) {
    out.append(count, '\0');
}

// The size counts the 8 header bytes too and has 32 bits, so a box must stay below 4 GiB. Exactly
// four characters of `type` are read, hence the trailing space in "url ".
std::string Box(const char* type, const std::string& payload) {
    std::string box;
    Be32(box, static_cast<uint32_t>(kBoxHeader + payload.size()));
    box.append(type, 4);
    return box + payload;
}

// The version takes the top byte of the word, so `flags` must fit in the lower 24 bits.
std::string FullBox(const char* type, uint8_t version, uint32_t flags, const std::string& payload) {
    std::string body;
    Be32(body, (static_cast<uint32_t>(version) << 24) | flags);
    return Box(type, body + payload);
}

std::string Matrix() {
    std::string m;
    for (uint32_t v : kUnityMatrix) {
        Be32(m, v);
    }
    return m;
}

std::string Ftyp() {
    std::string p = "iso6";
    Be32(p, 0);
    p += "iso6dashmsix";
    return Box("ftyp", p);
}

std::string Mvhd(uint32_t timescale) {
    std::string p;
    Zeros(p, 8);  // creation and modification times
    Be32(p, timescale);
    Be32(p, 0);  // duration: fragments say
    Be32(p, 0x00010000);
    Be16(p, 0x0100);
    Zeros(p, 10);
    p += Matrix();
    Zeros(p, 24);
    // The next free track ID, which has to be above those in use.
    Be32(p, kTrackId + 1);
    return FullBox("mvhd", 0, 0, p);
}

std::string Tkhd() {
    std::string p;
    Zeros(p, 8);
    Be32(p, kTrackId);
    Zeros(p, 4 + 4 + 8);  // reserved, duration, reserved
    Zeros(p, 8);          // layer, alternate group, volume, reserved
    p += Matrix();
    // Width and height are 16.16 fixed point: 160 by 90.
    Be32(p, 160u << 16);
    Be32(p, 90u << 16);
    return FullBox("tkhd", 0, 3, p);
}

std::string Mdia(uint32_t timescale) {
    std::string mdhd;
    Zeros(mdhd, 8);
    Be32(mdhd, timescale);
    Be32(mdhd, 0);
    Be16(mdhd, kLanguageUnd);
    Be16(mdhd, 0);
    std::string hdlr;
    Be32(hdlr, 0);
    hdlr += "vide";
    Zeros(hdlr, 12 + 1);  // reserved, empty name
    std::string vmhd;
    Zeros(vmhd, 8);
    std::string dref;
    Be32(dref, 1);
    // Flag 1 says the media is in this same file, so the entry carries no location.
    dref += FullBox("url ", 0, 1, "");
    std::string none;
    Be32(none, 0);
    std::string stsz;
    Zeros(stsz, 8);
    // All the sample tables have zero entries, since the samples are described by the moofs.
    const std::string stbl = FullBox("stsd", 0, 0, none) + FullBox("stts", 0, 0, none) +
                             FullBox("stsc", 0, 0, none) + FullBox("stsz", 0, 0, stsz) +
                             FullBox("stco", 0, 0, none);
    const std::string minf =
        FullBox("vmhd", 0, 1, vmhd) + Box("dinf", FullBox("dref", 0, 0, dref)) + Box("stbl", stbl);
    return Box("mdia",
               FullBox("mdhd", 0, 0, mdhd) + FullBox("hdlr", 0, 0, hdlr) + Box("minf", minf));
}

std::string Moov(uint32_t timescale) {
    std::string trex;
    Be32(trex, kTrackId);
    // Sample description 1 is the default; the other defaults stay zero, as each trun gives its
    // sample's duration and size.
    Be32(trex, 1);
    Zeros(trex, 12);
    return Box("moov", Mvhd(timescale) + Box("trak", Tkhd() + Mdia(timescale)) +
                           Box("mvex", FullBox("trex", 0, 0, trex)));
}

std::string Moof(uint32_t sequence, uint64_t decodeTime, uint32_t duration, uint32_t sampleSize,
                 int32_t dataOffset) {
    std::string mfhd;
    Be32(mfhd, sequence);
    std::string tfhd;
    Be32(tfhd, kTrackId);
    std::string tfdt;
    Be64(tfdt, decodeTime);
    std::string trun;
    Be32(trun, 1);  // one sample
    Be32(trun, static_cast<uint32_t>(dataOffset));
    Be32(trun, duration);
    Be32(trun, sampleSize);
    // The flags tell a reader which optional fields are present; those fields must be written
    // above in the standard's order: offset, duration, size.
    const uint32_t trunFlags = kTrunDataOffset | kTrunSampleDuration | kTrunSampleSize;
    // Version 1 of the tfdt is what makes its decode time 64 bits wide.
    const std::string traf = FullBox("tfhd", 0, kTfhdDefaultBaseIsMoof, tfhd) +
                             FullBox("tfdt", 1, 0, tfdt) + FullBox("trun", 0, trunFlags, trun);
    return Box("moof", FullBox("mfhd", 0, 0, mfhd) + Box("traf", traf));
}

// The sample's data starts after the moof and the mdat header; the moof's
// size does not depend on the offset written into it.
std::string Fragment(uint32_t sequence, uint64_t decodeTime, uint32_t duration,
                     const std::string& payload) {
    const uint32_t size = static_cast<uint32_t>(payload.size());
    // A first pass with offset 0 only measures the moof: 16 bytes of mfhd and 72 of traf with the
    // header make 96, so the data offset comes to 104.
    const size_t moofSize = Moof(sequence, decodeTime, duration, size, 0).size();
    const int32_t dataOffset = static_cast<int32_t>(moofSize + kBoxHeader);
    return Moof(sequence, decodeTime, duration, size, dataOffset) + Box("mdat", payload);
}

// Takes the finished fragments in file order, as a reader finds each one by adding up the sizes
// before it. The count field has 16 bits, so at most 65535 fit.
std::string Sidx(uint32_t timescale, uint32_t duration, const std::vector<std::string>& fragments) {
    std::string p;
    Be32(p, kTrackId);
    Be32(p, timescale);
    Be32(p, 0);  // earliest presentation time
    Be32(p, 0);  // first offset: the first fragment follows the index
    Be16(p, 0);
    Be16(p, static_cast<uint16_t>(fragments.size()));
    for (const std::string& fragment : fragments) {
        // The top bit of this word is the reference type, so a fragment must be smaller than 2
        // GiB.
        Be32(p, static_cast<uint32_t>(fragment.size()));  // reference type 0: media
        Be32(p, duration);
        Be32(p, kSidxStartsWithSap | kSidxSapType1);
    }
    return FullBox("sidx", 0, 0, p);
}

// Bytes count up from fragment * 31 and wrap at 256: fragment 2 starts at 62. Neighbouring
// fragments thus differ at each position.
std::string Payload(int fragment, size_t size) {
    std::string payload(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        payload[i] = static_cast<char>((fragment * 31 + i) & 0xff);
    }
    return payload;
}

}  // namespace

FragmentedMp4 MakeFragmentedMp4(int fragmentCount, uint32_t timescale, uint32_t fragmentDuration,
                                size_t payloadSize) {
    FragmentedMp4 file;
    file.timescale = timescale;
    file.fragmentDuration = fragmentDuration;
    std::vector<std::string> fragments;
    for (int i = 0; i < fragmentCount; ++i) {
        // Sequence numbers start at 1, decode times at 0; widening `i` before the multiplication
        // keeps long timelines from wrapping at 32 bits.
        fragments.push_back(Fragment(static_cast<uint32_t>(i + 1),
                                     static_cast<uint64_t>(i) * fragmentDuration, fragmentDuration,
                                     Payload(i, payloadSize + i * kPayloadStep)));
    }
    file.bytes = Ftyp() + Moov(timescale);
    // Must be taken before the sidx is appended, while the file holds only ftyp and moov.
    file.init = {0, file.bytes.size()};
    const std::string sidx = Sidx(timescale, fragmentDuration, fragments);
    file.index = {file.bytes.size(), sidx.size()};
    file.bytes += sidx;
    for (const std::string& fragment : fragments) {
        // The span is noted before the append, when the file's length is still this fragment's
        // offset.
        file.fragments.push_back({file.bytes.size(), fragment.size()});
        file.bytes += fragment;
    }
    return file;
}
