// Small XM songs written for the tests: a number of channels, patterns
// with a note in every fourth row of each channel (each pattern its own
// notes, played in turn by the orders), and one instrument whose sample is
// a short square wave, so that the song sounds and its meters move.
export function writeXm({ title = 'test song', channels = 4, rows = 16, speed = 3, tempo = 125, orders = 1, patterns = 1 } = {}) {
  const bytes = [];
  const u8 = (v) => bytes.push(v & 0xff);
  const u16 = (v) => { u8(v); u8(v >> 8); };
  const u32 = (v) => { u16(v); u16(v >>> 16); };
  const text = (s, size) => { for (let i = 0; i < size; ++i) u8(i < s.length ? s.charCodeAt(i) : 0); };

  text('Extended Module: ', 17);
  text(title, 20);
  u8(0x1a);
  text('xmloop tests', 20);
  u16(0x0104);
  u32(276);
  u16(orders); u16(0); u16(channels); u16(patterns); u16(1); u16(1); u16(speed); u16(tempo);
  for (let i = 0; i < 256; ++i) u8(i < orders ? i % patterns : 0);

  // The patterns, packed: a note byte pattern for sounding cells, 0x80 alone for empty ones.
  for (let p = 0; p < patterns; ++p) {
    const data = [];
    for (let r = 0; r < rows; ++r) {
      for (let c = 0; c < channels; ++c) {
        if (r % 4 === 0) data.push(0x80 | 0x01 | 0x02 | 0x04, 49 + ((c + p) % 12), 1, 0x40);
        else data.push(0x80);
      }
    }
    u32(9); u8(0); u16(rows); u16(data.length);
    for (const b of data) u8(b);
  }

  // One instrument, one 8-bit sample of 64 frames looped forward.
  const length = 64;
  u32(263); text('square', 22); u8(0); u16(1);
  u32(40);
  for (let i = 0; i < 96; ++i) u8(0);           // every note to sample 0
  for (let i = 0; i < 48; ++i) u16(0);          // envelopes unused
  for (let i = 0; i < 2; ++i) u8(0);            // envelope point counts
  for (let i = 0; i < 6; ++i) u8(0);            // sustain and loop points
  u8(0); u8(0);                                 // envelope flags
  u8(0); u8(0); u8(0); u8(0);                   // vibrato
  u16(0);                                       // fadeout
  for (let i = 0; i < 263 - 241; ++i) u8(0);    // reserved, to the header's size
  u32(length); u32(0); u32(length); u8(0x40); u8(0); u8(1); u8(0x80); u8(0); u8(0);
  text('square', 22);
  // Delta-coded: +64 then -128 at the half, back at the end.
  for (let i = 0; i < length; ++i) u8(i === 0 ? 64 : i === length / 2 ? -128 : 0);
  return new Uint8Array(bytes);
}
