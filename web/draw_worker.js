// Draws the picture off the page's main thread: each new frame's RGBA bytes onto a 320 x 200
// canvas, then enlarged by whole factors without blending onto the page's canvas, whose
// remainder to 4:3 the browser smooths when it shows it.
let screen = null;
let screenContext = null;
const source = new OffscreenCanvas(320, 200);
const sourceContext = source.getContext('2d');

self.onmessage = ({ data }) => {
  if (data.canvas) {
    screen = data.canvas;
    screenContext = screen.getContext('2d', { alpha: false });
  }
  if (data.width) {
    screen.width = data.width;
    screen.height = data.height;
    screenContext.imageSmoothingEnabled = false;
  }
  if (data.rgba) {
    sourceContext.putImageData(new ImageData(new Uint8ClampedArray(data.rgba), 320, 200), 0, 0);
  }
  if (data.rgba || data.width) {
    screenContext.drawImage(source, 0, 0, screen.width, screen.height);
  }
  // The bytes go back for the next frame, with the generation now on the canvas.
  if (data.rgba) self.postMessage({ rgba: data.rgba, generation: data.generation }, [data.rgba]);
};
