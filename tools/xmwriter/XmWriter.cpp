/*
 * Turns a song description into the bytes of an XM module, appending front to back to one growing
 * vector. WriteXm emits the song header, then the patterns, then each instrument with its sample
 * headers and sample data, and notes the current size before each part so that the layout holds
 * offsets from the start of the file. Field order is the format here: adding, dropping or resizing
 * a field shifts everything behind it. The Put functions overwrite fields in a finished file.
 */
#include "tools/xmwriter/XmWriter.h"

#include <algorithm>
#include <cstring>

namespace xmwriter {
namespace {

// Appends little-endian fields to a vector it refers to but does not own, so the vector must
// outlive it. Size counts from the start of that vector, which makes it a file offset for the main
// output.
class Bytes {
 public:
  explicit Bytes(std::vector<uint8_t>& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  // A fixed-width text field, padded with zeros (or spaces where trackers do).
  void Text(const std::string& s, size_t width, char pad = '\0') {
    // Text longer than the field is cut, and a name that fills it gets no terminating zero.
    for (size_t i = 0; i < width; ++i) U8(static_cast<uint8_t>(i < s.size() ? s[i] : pad));
  }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  size_t Size() const { return out_.size(); }

 private:
  std::vector<uint8_t>& out_;
};

// Zero fields are left out and the mask tells which ones follow. Note 49 with instrument 1 and
// nothing else becomes 0x83, 49, 1; a blank cell is the single byte 0x80.
void WriteCell(Bytes& b, const Cell& c) {
  // A full cell may go without a mask byte, but only when its note cannot be
  // taken for one (bit 7 clear): a note byte of 128 or more needs the mask.
  const bool all = c.note && c.note < 0x80 && c.instrument && c.volume && c.effect && c.param;
  if (all) {
    b.U8(c.note);
    b.U8(c.instrument);
    b.U8(c.volume);
    b.U8(c.effect);
    b.U8(c.param);
    return;
  }
  uint8_t mask = 0x80;
  if (c.note) mask |= 1;
  if (c.instrument) mask |= 2;
  if (c.volume) mask |= 4;
  if (c.effect) mask |= 8;
  if (c.param) mask |= 16;
  b.U8(mask);
  if (c.note) b.U8(c.note);
  if (c.instrument) b.U8(c.instrument);
  if (c.volume) b.U8(c.volume);
  if (c.effect) b.U8(c.effect);
  if (c.param) b.U8(c.param);
}

// Cells are packed into a separate buffer first, because their total size stands in the header
// ahead of them.
void WritePattern(Bytes& b, const PatternDesc& p, int channels) {
  std::vector<uint8_t> packed;
  Bytes pb(packed);
  const size_t cellCount = static_cast<size_t>(p.rows) * static_cast<size_t>(channels);
  bool empty = true;
  for (size_t i = 0; i < cellCount; ++i) {
    // A cell array shorter than rows x channels counts as blank from its end onward.
    Cell c = i < p.cells.size() ? p.cells[i] : Cell{};
    if (c.note || c.instrument || c.volume || c.effect || c.param) empty = false;
    WriteCell(pb, c);
  }
  b.U32(kPatternCellsOffset);  // the header's length
  b.U8(0);
  b.U16(static_cast<uint16_t>(p.rows));
  if (empty) {
    b.U16(0);  // trackers store an empty pattern without data
    return;
  }
  b.U16(static_cast<uint16_t>(packed.size()));
  for (uint8_t v : packed) b.U8(v);
}

// Unused points are zero-filled so the table takes 48 bytes and the fields after it keep their
// offsets.
void WriteEnvelopePoints(Bytes& b, const EnvelopeDesc& e) {
  for (size_t i = 0; i < 12; ++i) {
    if (i < e.points.size()) {
      b.U16(e.points[i].first);
      b.U16(e.points[i].second);
    } else {
      b.U32(0);
    }
  }
}

// The loop kind sits in the low bits, beside the 16-bit flag: a 16-bit ping-pong sample gives
// 0x12.
uint8_t TypeByte(const SampleDesc& s) {
  uint8_t type = static_cast<uint8_t>(s.loop);
  if (s.bits == 16) type |= 0x10;
  return type;
}

void WriteSampleData(Bytes& b, const SampleDesc& s) {
  if (s.bits == 16) {
    int16_t previous = 0;
    for (int16_t v : s.data) {
      // Differences wrap modulo 65536: from 30000 to -30000 the step is stored as 5536, and a
      // 16-bit running sum lands on -30000 again.
      b.U16(static_cast<uint16_t>(static_cast<int16_t>(v - previous)));
      previous = v;
    }
  } else {
    int8_t previous = 0;
    for (int16_t v : s.data) {
      const int8_t value = static_cast<int8_t>(v);
      b.U8(static_cast<uint8_t>(static_cast<int8_t>(value - previous)));
      previous = value;
    }
  }
}

}  // namespace

// Pass the same channel count on every call, since it sets the row stride: row 2, channel 1 of 4
// is index 9. Growing the array can invalidate references returned earlier.
Cell& PatternDesc::At(int row, int channel, int channels) {
  const size_t needed = static_cast<size_t>(rows) * static_cast<size_t>(channels);
  if (cells.size() < needed) cells.resize(needed);
  return cells[static_cast<size_t>(row) * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
}

std::vector<uint8_t> WriteXm(const SongDesc& song, Layout* layout) {
  std::vector<uint8_t> out;
  Bytes b(out);
  Layout local;
  Layout& where = layout ? *layout : local;
  where = Layout{};

  b.Text("Extended Module: ", 17);
  b.Text(song.name, 20);
  b.U8(0x1a);
  b.Text(song.tracker, 20, ' ');
  b.U16(0x0104);
  // This lands at offset 60 (17 + 20 + 1 + 20 + 2), from where the header size is counted.
  b.U32(song.headerSize);
  b.U16(static_cast<uint16_t>(song.orders.size()));
  b.U16(song.restart);
  b.U16(song.channels);
  b.U16(static_cast<uint16_t>(song.patterns.size()));
  b.U16(static_cast<uint16_t>(song.instruments.size()));
  b.U16(song.linear ? 1 : 0);
  b.U16(song.speed);
  b.U16(song.bpm);
  for (size_t i = 0; i < 256; ++i) b.U8(i < song.orders.size() ? song.orders[i] : 0);
  // The header may be declared longer than the fields above.
  if (60 + song.headerSize > b.Size()) b.Zeros(60 + song.headerSize - b.Size());

  for (const PatternDesc& p : song.patterns) {
    where.patterns.push_back(b.Size());
    WritePattern(b, p, song.channels);
  }

  for (const InstrumentDesc& ins : song.instruments) {
    const size_t start = b.Size();
    where.instruments.push_back(start);
    where.sampleHeaders.emplace_back();
    where.sampleData.emplace_back();
    const uint32_t headerSize = ins.headerSize ? ins.headerSize : 263;
    b.U32(headerSize);
    b.Text(ins.name, 22);
    b.U8(0);
    b.U16(static_cast<uint16_t>(ins.samples.size()));
    // Length of one sample header: 12 bytes of sizes, 6 single bytes and a 22-byte name.
    b.U32(40);
    for (uint8_t slot : ins.noteToSample) b.U8(slot);
    WriteEnvelopePoints(b, ins.volumeEnvelope);
    WriteEnvelopePoints(b, ins.panningEnvelope);
    b.U8(static_cast<uint8_t>(ins.volumeEnvelope.points.size()));
    b.U8(static_cast<uint8_t>(ins.panningEnvelope.points.size()));
    b.U8(ins.volumeEnvelope.sustain);
    b.U8(ins.volumeEnvelope.loopStart);
    b.U8(ins.volumeEnvelope.loopEnd);
    b.U8(ins.panningEnvelope.sustain);
    b.U8(ins.panningEnvelope.loopStart);
    b.U8(ins.panningEnvelope.loopEnd);
    b.U8(ins.volumeEnvelope.flags);
    b.U8(ins.panningEnvelope.flags);
    b.U8(ins.vibratoType);
    b.U8(ins.vibratoSweep);
    b.U8(ins.vibratoDepth);
    b.U8(ins.vibratoRate);
    b.U16(ins.fadeout);
    // Pad or cut to the declared header size, as a tracker's reserved bytes.
    const size_t end = start + headerSize;
    // The fields above take 241 bytes, so the usual 263 adds 22 zeros. A smaller declared size
    // drops the last fields, and the samples follow directly at the cut.
    if (b.Size() < end) b.Zeros(end - b.Size());
    else out.resize(end);

    for (const SampleDesc& s : ins.samples) {
      where.sampleHeaders.back().push_back(b.Size());
      const uint32_t bytesPerFrame = s.bits == 16 ? 2 : 1;
      // Lengths and loop points are given in frames but stored in bytes: 8192 frames of 16 bits
      // are written as 16384.
      b.U32(static_cast<uint32_t>(s.data.size()) * bytesPerFrame);
      b.U32(s.loopStart * bytesPerFrame);
      b.U32(s.loopLength * bytesPerFrame);
      b.U8(s.volume);
      b.U8(static_cast<uint8_t>(s.finetune));
      b.U8(TypeByte(s));
      b.U8(s.panning);
      b.U8(static_cast<uint8_t>(s.relativeNote));
      b.U8(0);
      b.Text(s.name, 22);
    }
    // A second pass, because an instrument's sample headers all come before its first sample's
    // data.
    for (const SampleDesc& s : ins.samples) {
      where.sampleData.back().push_back(b.Size());
      WriteSampleData(b, s);
    }
  }
  return out;
}

void Put16(std::vector<uint8_t>& file, size_t offset, uint16_t value) {
  // Writing past the end extends the file, with zeros in any gap.
  if (file.size() < offset + 2) file.resize(offset + 2);
  file[offset] = static_cast<uint8_t>(value);
  file[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
  Put16(file, offset, static_cast<uint16_t>(value));
  Put16(file, offset + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace xmwriter
