// The CRT look on a WebGL 2 canvas, as the window draws it: the module's shaders and uniforms
// (host/look/crt_shader), the picture as an sRGB texture (the sampler gives light), the beams'
// pass into an integer texture, and the scanlines' pass onto the canvas at its device pixels.

const beamRows = 201;  // kCrtBeamRows: pairs of neighbouring source rows, black outside

function compile(gl, kind, source) {
  const shader = gl.createShader(kind);
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return shader;
  throw new Error(`a shader does not compile: ${gl.getShaderInfoLog(shader)}`);
}

function link(gl, vertex, fragmentSource) {
  const program = gl.createProgram();
  gl.attachShader(program, vertex);
  gl.attachShader(program, compile(gl, gl.FRAGMENT_SHADER, fragmentSource));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    throw new Error(`a shader does not link: ${gl.getProgramInfoLog(program)}`);
  }
  return program;
}

function texture(gl, internalFormat, width, height, format, type) {
  const made = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, made);
  for (const [name, value] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST],
    [gl.TEXTURE_MAG_FILTER, gl.NEAREST], [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE],
    [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) {
    gl.texParameteri(gl.TEXTURE_2D, name, value);
  }
  gl.texStorage2D(gl.TEXTURE_2D, 1, internalFormat, width, height);
  return made;
}

// shader(which): the module's source (0 vertex, 1 beams, 2 and 3 the scanlines' pass for 2 and 3
// scanlines a row); uniforms(width, height): [edgeWidth, scanlinesPerRow, rowShift, footprint,
// widthDark, widthBright, maskOwn, maskOther, taps]. Returns the painter, or {error} where the
// canvas gives no WebGL 2 or the shaders do not build.
export function createCrtPainter(canvas, shader, uniforms) {
  const gl = canvas.getContext('webgl2', { alpha: false, antialias: false, depth: false,
    stencil: false, premultipliedAlpha: false, preserveDrawingBuffer: false });
  if (!gl) return { error: 'this browser gives the page no WebGL 2' };
  let programs;
  try {
    const vertex = compile(gl, gl.VERTEX_SHADER, shader(0));
    programs = { beams: link(gl, vertex, shader(1)), 2: link(gl, vertex, shader(2)),
      3: link(gl, vertex, shader(3)) };
  } catch (error) {
    return { error: error.message };
  }
  const picture = texture(gl, gl.SRGB8_ALPHA8, 320, 200);
  const framebuffer = gl.createFramebuffer();
  let beams = null;
  let beamsWidth = 0;
  gl.bindVertexArray(gl.createVertexArray());
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
  for (const program of Object.values(programs)) {
    gl.useProgram(program);
    gl.uniform1i(gl.getUniformLocation(program, 'picture'), 0);
    gl.uniform1i(gl.getUniformLocation(program, 'beams'), 0);
  }
  const set = (program, name, ...values) => {
    const place = gl.getUniformLocation(program, name);
    if (values.length === 1) gl.uniform1f(place, values[0]);
    else gl.uniform2f(place, values[0], values[1]);
  };

  return {
    // Draws the 320 x 200 RGBA picture (bytes) onto the whole canvas.
    draw(rgba) {
      const { width, height } = canvas;
      const [edgeWidth, scanlinesPerRow, rowShift, footprint, widthDark, widthBright, maskOwn,
        maskOther, taps] = uniforms(width, height);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, picture);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
      if (beamsWidth !== width) {
        if (beams) gl.deleteTexture(beams);
        beams = texture(gl, gl.RGBA32UI, width, beamRows);
        gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
        gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, beams, 0);
        beamsWidth = width;
        gl.bindTexture(gl.TEXTURE_2D, picture);
      }
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.viewport(0, 0, width, beamRows);
      gl.useProgram(programs.beams);
      set(programs.beams, 'width', width);
      set(programs.beams, 'edgeWidth', edgeWidth);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);

      const program = programs[taps];
      gl.bindTexture(gl.TEXTURE_2D, beams);
      gl.viewport(0, 0, width, height);
      gl.useProgram(program);
      set(program, 'origin', 0, 0);
      set(program, 'size', width, height);
      set(program, 'scanlinesPerRow', scanlinesPerRow);
      set(program, 'rowShift', rowShift);
      set(program, 'footprint', footprint);
      set(program, 'widthDark', widthDark);
      set(program, 'widthBright', widthBright);
      set(program, 'maskOwn', maskOwn);
      set(program, 'maskOther', maskOther);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    },
    // Waits until the drawing is done (for timing it): reading a pixel back waits for the whole
    // drawing, where finish() need not.
    finish() {
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    },
    // What the canvas holds now (right after draw, in the same task), rows from the top.
    read() {
      const { width, height } = canvas;
      const bottomUp = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, bottomUp);
      const rows = new Uint8Array(bottomUp.length);
      for (let y = 0; y < height; y++) {
        rows.set(bottomUp.subarray((height - 1 - y) * width * 4, (height - y) * width * 4),
          y * width * 4);
      }
      return rows;
    },
  };
}
