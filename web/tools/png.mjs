// Reads a PNG picture (any colour type, 8 bits or fewer per sample, not
// interlaced) into its pixels as 0xRRGGBB numbers: what the font's build step
// and the browser tests read ansilove's and Chromium's pictures with.
import { inflateSync } from 'node:zlib';

export function readPicture(data) {
  let offset = 8, width = 0, height = 0, depth = 0, colourType = 0, palette = null;
  const compressed = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4); depth = body[8]; colourType = body[9];
      if (depth > 8 || body[12] !== 0) throw new Error('only pictures of at most 8 bits a sample, not interlaced');
    } else if (type === 'PLTE') palette = body;
    else if (type === 'IDAT') compressed.push(body);
    offset += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colourType];
  const bitsPerPixel = depth * channels;
  const stride = Math.ceil(width * bitsPerPixel / 8);
  const step = Math.max(1, bitsPerPixel >> 3);  // bytes from a pixel to the one before it, for the filters
  const raw = inflateSync(Buffer.concat(compressed));
  const pixels = new Uint32Array(width * height);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const left = x >= step ? line[x - step] : 0, up = previous[x], corner = x >= step ? previous[x - step] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const estimate = left + up - corner;
        const toLeft = Math.abs(estimate - left), toUp = Math.abs(estimate - up), toCorner = Math.abs(estimate - corner);
        predicted = toLeft <= toUp && toLeft <= toCorner ? left : toUp <= toCorner ? up : corner;
      }
      line[x] = (line[x] + predicted) & 0xff;
    }
    for (let x = 0; x < width; ++x) {
      let value;
      if (bitsPerPixel < 8) {
        const bit = x * bitsPerPixel;
        value = (line[bit >> 3] >> (8 - bitsPerPixel - (bit & 7))) & ((1 << bitsPerPixel) - 1);
      } else value = line[x * step];
      let rgb;
      if (colourType === 3) rgb = (palette[value * 3] << 16) | (palette[value * 3 + 1] << 8) | palette[value * 3 + 2];
      else if (colourType === 2 || colourType === 6) rgb = (value << 16) | (line[x * step + 1] << 8) | line[x * step + 2];
      else rgb = (value << 16) | (value << 8) | value;
      pixels[y * width + x] = rgb;
    }
    previous = line;
  }
  return { width, height, pixels, pixel: (x, y) => pixels[y * width + x] };
}
