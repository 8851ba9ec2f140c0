// The window's OpenGL drawing: the context (desktop OpenGL 3.3, else OpenGL ES 3.0), the looks'
// shaders built from crt_shader.h, the pictures' textures, and a frame drawn and swapped.
#include "host/window/gl_painter.h"

// The declarations only give each entry point's type (decltype): nothing calls them by name.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include "host/look/crt_shader.h"

namespace mode13::host {

// Every entry point is looked up through SDL, so the program links no OpenGL library and runs
// where there is none; the types are those of the declarations in SDL_opengl.h.
// clang-format off
#define MODE13_GL_FUNCTIONS(X) \
  X(glActiveTexture) X(glAttachShader) X(glBindFramebuffer) X(glBindTexture) \
  X(glBindVertexArray) X(glCheckFramebufferStatus) X(glClear) X(glClearColor) X(glCompileShader) \
  X(glCreateProgram) X(glCreateShader) X(glDeleteFramebuffers) X(glDeleteProgram) \
  X(glDeleteShader) X(glDeleteTextures) X(glDeleteVertexArrays) X(glDisable) X(glDrawArrays) \
  X(glFramebufferTexture2D) X(glGenFramebuffers) X(glGenTextures) X(glGenVertexArrays) \
  X(glGetError) X(glGetProgramInfoLog) X(glGetProgramiv) X(glGetShaderInfoLog) X(glGetShaderiv) \
  X(glGetString) X(glGetUniformLocation) X(glLinkProgram) X(glPixelStorei) X(glShaderSource) \
  X(glTexImage2D) X(glTexParameteri) X(glTexSubImage2D) X(glUniform1f) X(glUniform1i) \
  X(glUniform2f) X(glUniform2i) X(glUseProgram) X(glViewport)
// clang-format on

struct GlFunctions {
// Expands the one list into a member per entry point, null until loadFunctions fills it. The
// members and the lookups come from the same list, so a name added there gets both.
#define MODE13_GL_MEMBER(name) decltype(&::name) name = nullptr;
  MODE13_GL_FUNCTIONS(MODE13_GL_MEMBER)
#undef MODE13_GL_MEMBER
};

// Constructor and destructor are defined after GlFunctions because painter.gl is a unique_ptr to
// it, and deleting it needs the complete type.
GlPainter::GlPainter() = default;

// A painter that was never opened, or whose opening failed, has a null context and nothing to
// release. Otherwise the window must still exist here, since the context is made current on it
// first.
GlPainter::~GlPainter() {
  if (context == nullptr) return;
  SDL_GL_MakeCurrent(window, context);
  SDL_GL_DeleteContext(context);  // and everything made in it
}

namespace {

// A context to ask for, paired with the GLSL version line that its shaders must begin with.
struct ContextKind {
  SDL_GLprofile profile;
  int major;
  int minor;
  const char* versionLine;
};

// Needs a current context, since on some platforms the lookup depends on it. A missing name does
// not stop the loop; it just makes the result false.
bool loadFunctions(GlFunctions& gl) {
  bool all = true;
#define MODE13_GL_LOAD(name)                                                   \
  gl.name = reinterpret_cast<decltype(gl.name)>(SDL_GL_GetProcAddress(#name)); \
  all = all && gl.name != nullptr;
  MODE13_GL_FUNCTIONS(MODE13_GL_LOAD)
#undef MODE13_GL_LOAD
  return all;
}

// Returns the shader's name, or 0 with the reason in *why; OpenGL never gives 0 to a real shader.
unsigned int compileShader(const GlFunctions& gl, GLenum kind, const std::string& source,
                           std::string* why) {
  const unsigned int shader = gl.glCreateShader(kind);
  const char* text = source.c_str();
  gl.glShaderSource(shader, 1, &text, nullptr);
  gl.glCompileShader(shader);
  GLint compiled = GL_FALSE;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled == GL_TRUE) return shader;
  // Zeroed so that the text ends properly even if the driver writes no log; a longer log is cut to
  // 511 characters.
  char log[512] = {};
  gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  *why = std::string("a shader does not compile: ") + log;
  gl.glDeleteShader(shader);
  return 0;
}

// Returns 0 on failure and may then leave a shader or program behind. That is enough because setUp
// fails as well, and openGlPainter deletes the whole context.
unsigned int buildProgram(const GlFunctions& gl, const std::string& vertexSource,
                          const std::string& fragmentSource, std::string* why) {
  const unsigned int vertex = compileShader(gl, GL_VERTEX_SHADER, vertexSource, why);
  const unsigned int fragment =
      vertex != 0 ? compileShader(gl, GL_FRAGMENT_SHADER, fragmentSource, why) : 0;
  if (fragment == 0) return 0;
  const unsigned int program = gl.glCreateProgram();
  gl.glAttachShader(program, vertex);
  gl.glAttachShader(program, fragment);
  gl.glLinkProgram(program);
  // Deleting an attached shader just marks it: it lives on until the program that uses it is gone.
  gl.glDeleteShader(vertex);
  gl.glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char log[512] = {};
    gl.glGetProgramInfoLog(program, sizeof log, nullptr, log);
    *why = std::string("a shader does not link: ") + log;
    return 0;
  }
  return program;
}

// Allocates storage without contents and leaves the texture bound to the active unit. The filters
// must be set: the default minifying filter expects mipmaps, which are not made here, and integer
// textures such as the beams cannot be filtered linearly.
unsigned int makeTexture(const GlFunctions& gl, GLint internalFormat, int width, int height,
                         GLenum format, GLenum type) {
  unsigned int texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
  return texture;
}

// Each program is built only if the one before it succeeded, so *why keeps the first failure. If
// the sharp program fails, beamsProgram and the first CRT program become 0 in turn, and the check
// inside the loop returns false.
bool setUp(GlPainter& p, const char* versionLine, std::string* why) {
  const GlFunctions& gl = *p.gl;
  const std::string vertex = lookVertexShader(versionLine);
  p.sharpProgram = buildProgram(gl, vertex, sharpFragmentShader(versionLine), why);
  p.beamsProgram =
      p.sharpProgram ? buildProgram(gl, vertex, crtBeamsFragmentShader(versionLine), why) : 0;
  // The program for 2 taps is stored at index 0 and the one for 3 at index 1; drawCrtPasses picks
  // with the same taps - 2.
  for (const int taps : {2, 3}) {
    unsigned int& program = p.crtPrograms[static_cast<size_t>(taps - 2)];
    program =
        p.beamsProgram ? buildProgram(gl, vertex, crtFragmentShader(versionLine, taps), why) : 0;
    if (program == 0) return false;
  }
  p.sharpPicture =
      makeTexture(gl, GL_RGBA8, kPictureWidth, kPictureHeight, GL_RGBA, GL_UNSIGNED_BYTE);
  // Takes the same bytes as the sharp texture, but the sRGB format makes the shader read them as
  // linear light.
  p.crtPicture =
      makeTexture(gl, GL_SRGB8_ALPHA8, kPictureWidth, kPictureHeight, GL_RGBA, GL_UNSIGNED_BYTE);
  gl.glGenFramebuffers(1, &p.beamsFramebuffer);
  gl.glGenVertexArrays(1, &p.vertexArray);
  gl.glBindVertexArray(p.vertexArray);  // empty: the vertices come from gl_VertexID
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.glDisable(GL_BLEND);
  gl.glDisable(GL_DEPTH_TEST);
  for (const unsigned int program :
       {p.sharpProgram, p.beamsProgram, p.crtPrograms[0], p.crtPrograms[1]}) {
    gl.glUseProgram(program);
    // Both samplers can share unit 0 because the passes bind their textures there in turn. A name
    // that a program lacks gives location -1, which glUniform1i ignores.
    gl.glUniform1i(gl.glGetUniformLocation(program, "picture"), 0);
    gl.glUniform1i(gl.glGetUniformLocation(program, "beams"), 0);
  }
  // OpenGL keeps an error until it is asked for, so this one check covers the calls above.
  if (const GLenum error = gl.glGetError(); error != GL_NO_ERROR) {
    *why = "setting up the textures failed (OpenGL error " + std::to_string(error) + ")";
    return false;
  }
  return true;
}

// The first pass's texture, as wide as the picture's rectangle.
bool prepareBeams(GlPainter& p, int width) {
  const GlFunctions& gl = *p.gl;
  // The texture depends on the width alone, its rows being fixed at kCrtBeamRows: moving the
  // rectangle keeps it, while going from 960 to 1280 wide replaces it.
  if (p.beamsWidth == width) return true;
  if (p.beams != 0) gl.glDeleteTextures(1, &p.beams);
  p.beams = makeTexture(gl, GL_RGBA32UI, width, kCrtBeamRows, GL_RGBA_INTEGER, GL_UNSIGNED_INT);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, p.beamsFramebuffer);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.beams, 0);
  const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // A width of 0 after a failure matches no drawn rectangle, so the next CRT frame tries again.
  p.beamsWidth = complete ? width : 0;
  return complete;
}

// Binds the look's texture even when its contents are current, because the draw that follows reads
// whatever is bound. Each look has its own texture and flag, so a picture is sent to a look's
// texture when that look first draws it.
void uploadTo(GlPainter& p, Look look, unsigned int texture) {
  const GlFunctions& gl = *p.gl;
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  const auto index = static_cast<size_t>(look);
  if (p.uploaded[index]) return;
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kPictureWidth, kPictureHeight, GL_RGBA,
                     GL_UNSIGNED_BYTE, p.colours.data());
  p.uploaded[index] = true;
}

// The rectangle in window coordinates (rows from the bottom) and the uniforms that place it.
void placeRectangle(const GlPainter& p, unsigned int program, const Rect& r, int height) {
  const GlFunctions& gl = *p.gl;
  // Rect counts rows from the top and OpenGL from the bottom: with height 1000, y 100 and h 600,
  // the rectangle starts 300 rows up.
  const int bottom = height - r.y - r.h;
  gl.glViewport(r.x, bottom, r.w, r.h);
  // Uniforms go to the program in use, so this comes before them; the callers' own uniforms rely
  // on it too.
  gl.glUseProgram(program);
  gl.glUniform2f(gl.glGetUniformLocation(program, "origin"), static_cast<float>(r.x),
                 static_cast<float>(bottom));
  gl.glUniform2f(gl.glGetUniformLocation(program, "size"), static_cast<float>(r.w),
                 static_cast<float>(r.h));
}

// Draws the picture into the beams texture off screen, then draws that texture into the window's
// rectangle.
void drawCrtPasses(GlPainter& p, const Rect& r, int height) {
  const GlFunctions& gl = *p.gl;
  const CrtUniforms values = crtUniforms(r.w, r.h);
  const auto uniform = [&](unsigned int program, const char* name, float value) {
    gl.glUniform1f(gl.glGetUniformLocation(program, name), value);
  };
  // Must come before uploadTo: making a new beams texture binds it to the unit, and the first pass
  // has to read the picture instead.
  if (!prepareBeams(p, r.w)) return;
  uploadTo(p, Look::crt, p.crtPicture);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, p.beamsFramebuffer);
  gl.glViewport(0, 0, r.w, kCrtBeamRows);
  gl.glUseProgram(p.beamsProgram);
  uniform(p.beamsProgram, "width", static_cast<float>(r.w));
  uniform(p.beamsProgram, "edgeWidth", values.edgeWidth);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);

  // Bound for reading after framebuffer 0 is back, since sampling a texture that is also being
  // drawn into is undefined.
  gl.glBindTexture(GL_TEXTURE_2D, p.beams);
  const unsigned int program = p.crtPrograms[static_cast<size_t>(values.taps - 2)];
  placeRectangle(p, program, r, height);
  uniform(program, "scanlinesPerRow", values.scanlinesPerRow);
  uniform(program, "rowShift", values.rowShift);
  uniform(program, "footprint", values.footprint);
  uniform(program, "widthDark", values.widthDark);
  uniform(program, "widthBright", values.widthBright);
  uniform(program, "maskOwn", values.maskOwn);
  uniform(program, "maskOther", values.maskOther);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
}

void drawSharp(GlPainter& p, const Rect& r, int height) {
  const GlFunctions& gl = *p.gl;
  uploadTo(p, Look::sharp, p.sharpPicture);
  placeRectangle(p, p.sharpProgram, r, height);
  const PixelFactors factors = sharpFactors(r);
  gl.glUniform2i(gl.glGetUniformLocation(p.sharpProgram, "factors"), factors.x, factors.y);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace

// Tries desktop OpenGL, then OpenGL ES. On success the context stays current for the later draws;
// on failure the context is null again and *why holds the reason.
bool openGlPainter(SDL_Window* window, GlPainter& painter, std::string* why) {
  painter.window = window;
  // Bytes of red, green, blue and alpha, as GL_RGBA with GL_UNSIGNED_BYTE reads them.
  painter.converter.layout = PixelLayout{0, 8, 16, 0xFF000000u};
  // Opaque black, so a draw before the first uploadGlPicture has a defined picture to send.
  painter.colours.assign(static_cast<size_t>(kPictureWidth) * kPictureHeight,
                         painter.converter.layout.opaqueBits);
  const ContextKind kinds[] = {{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, kDesktopGlslVersion},
                               {SDL_GL_CONTEXT_PROFILE_ES, 3, 0, kEsGlslVersion}};
  std::string reason;
  for (const ContextKind& kind : kinds) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, kind.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kind.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kind.minor);
    painter.context = SDL_GL_CreateContext(window);
    if (painter.context == nullptr) {
      // Keeps an earlier reason: if the desktop context opened but a shader failed, a missing ES
      // context does not hide that.
      if (reason.empty()) {
        reason = std::string("no OpenGL 3.3 or OpenGL ES 3.0 context: ") + SDL_GetError();
      }
      continue;
    }
    // Looked up afresh for each context, as entry points found for one need not be valid in
    // another.
    painter.gl = std::make_unique<GlFunctions>();
    if (!loadFunctions(*painter.gl)) {
      reason = "an OpenGL function is missing";
    } else if (setUp(painter, kind.versionLine, &reason)) {
      const auto text = [&](GLenum name) {
        // glGetString may return null, from which a std::string must not be built.
        const auto* value = reinterpret_cast<const char*>(painter.gl->glGetString(name));
        return std::string(value ? value : "?");
      };
      painter.description = text(GL_VERSION) + ", " + text(GL_RENDERER);
      // Presents wait for the display's refresh where it has one, as the renderer's do.
      SDL_GL_SetSwapInterval(1);
      return true;
    }
    // What was made in the failed context goes with it.
    SDL_GL_DeleteContext(painter.context);
    // Keeps the destructor from deleting the same context twice.
    painter.context = nullptr;
  }
  *why = reason;
  return false;
}

// Converts in memory without calling OpenGL; clearing both flags makes each look send the new
// colours when it is next drawn, even if the look changes between pictures.
void uploadGlPicture(GlPainter& painter, const VideoPicture& picture) {
  convertPicture(painter.converter, picture, painter.colours.data(), kPictureWidth);
  painter.uploaded = {false, false};
}

// Draws one frame and swaps it in any case: outside graphics mode the window is cleared to black.
// The size is read in pixels each time, so a resize takes effect with the next frame.
void drawGlPicture(GlPainter& painter, Look look, Scaling scaling, bool graphicsMode) {
  const GlFunctions& gl = *painter.gl;
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(painter.window, &width, &height);
  const Rect r = pictureRect(scaling, width, height);
  // An empty rectangle is not drawn, so prepareBeams never gets a width of 0.
  const bool drawn = graphicsMode && r.w > 0 && r.h > 0;
  // Only the bars beside the picture need clearing.
  if (!drawn || r.x > 0 || r.y > 0 || r.x + r.w < width || r.y + r.h < height) {
    // Repeated every frame because the back buffer's contents are undefined after a swap.
    gl.glViewport(0, 0, width, height);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
  }
  if (drawn && look == Look::crt) drawCrtPasses(painter, r, height);
  if (drawn && look == Look::sharp) drawSharp(painter, r, height);
  SDL_GL_SwapWindow(painter.window);
}

}  // namespace mode13::host
