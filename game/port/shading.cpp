/*
 * Shows the game's picture in an OpenGL window, through a librashader filter chain when one is
 * loaded and wanted. Open makes the context and fills the table of OpenGL functions, Load builds a
 * chain from a preset, and Show uploads the pixels, runs the chain into a texture, copies that to
 * the window, adds the overlay and swaps. Open has to succeed before the other calls have any
 * effect. The library and the function table are shared by the whole program, while textures,
 * framebuffers and the chain belong to one Shading and live until Close.
 */
#include "game/port/shading.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/port/shading_library.h"

namespace port {

namespace {

// librashader's entry points, resolved once for the run.
struct Library {
  libra::AbiVersionFn abiVersion = nullptr;
  libra::PresetCreateFn presetCreate = nullptr;
  libra::PresetFreeFn presetFree = nullptr;
  libra::ChainCreateFn chainCreate = nullptr;
  libra::ChainFrameFn chainFrame = nullptr;
  libra::ChainFreeFn chainFree = nullptr;
  libra::ErrorWriteFn errorWrite = nullptr;
  libra::ErrorFreeStringFn errorFreeString = nullptr;
  libra::ErrorFreeFn errorFree = nullptr;
  std::string why;  // why it cannot be used
  // Set only once the entry points above are all found and the ABI version fits, so it is the test
  // to make before calling one of them.
  bool opened = false;
};

template <typename F>
bool LoadFunction(SDL_SharedObject* object, const char* name, F& slot) {
  SDL_FunctionPointer p = SDL_LoadFunction(object, name);
  slot = reinterpret_cast<F>(p);
  return p != nullptr;
}

Library OpenLibrary() {
  Library lib;
  std::vector<std::string> candidates;
  if (const char* base = SDL_GetBasePath()) {
    candidates.push_back(std::string(base) + "librashader.so");
    candidates.push_back(std::string(base) + "../Frameworks/librashader.so");
  }
  candidates.push_back("librashader.so");
  SDL_SharedObject* object = nullptr;
  std::string firstError;
  // The first library that loads wins. The message keeps the error of the first place tried, since
  // later failures would otherwise hide it behind the one from the system's search path.
  for (const std::string& path : candidates) {
    object = SDL_LoadObject(path.c_str());
    if (object != nullptr) break;
    if (firstError.empty()) firstError = SDL_GetError();
  }
  if (object == nullptr) {
    lib.why = "no librashader.so beside the game (" + firstError + ")";
    return lib;
  }
  // The call stands before '&& all' so that it runs even after an earlier failure; the other way
  // round, the remaining pointers would stay unset.
  bool all = LoadFunction(object, "libra_instance_abi_version", lib.abiVersion);
  all = LoadFunction(object, "libra_preset_create", lib.presetCreate) && all;
  all = LoadFunction(object, "libra_preset_free", lib.presetFree) && all;
  all = LoadFunction(object, "libra_gl_filter_chain_create", lib.chainCreate) && all;
  all = LoadFunction(object, "libra_gl_filter_chain_frame", lib.chainFrame) && all;
  all = LoadFunction(object, "libra_gl_filter_chain_free", lib.chainFree) && all;
  all = LoadFunction(object, "libra_error_write", lib.errorWrite) && all;
  all = LoadFunction(object, "libra_error_free_string", lib.errorFreeString) && all;
  all = LoadFunction(object, "libra_error_free", lib.errorFree) && all;
  // The test of all comes first because abiVersion itself may be null. A fresh Library is returned
  // so that no pointer into the unloaded object is left behind.
  if (!all || lib.abiVersion() != libra::kAbiVersion) {
    SDL_UnloadObject(object);
    Library none;
    none.why = "librashader.so is not the version the game was made for (or has no OpenGL)";
    return none;
  }
  // Stays loaded until the program ends.
  lib.opened = true;
  return lib;
}

const Library& Lib() {
  // Initialised on the first call and then kept, a failure included: a library missing at that
  // moment is not looked for again in this run.
  static const Library lib = OpenLibrary();
  return lib;
}

// The library's text for an error, which is freed; "" for no error.
std::string ErrorText(libra::Error error) {
  if (error == nullptr) return "";
  const Library& lib = Lib();
  std::string text;
  char* out = nullptr;
  if (lib.errorWrite(error, &out) == 0 && out != nullptr) {
    text = out;
    lib.errorFreeString(&out);
  }
  lib.errorFree(&error);
  // An error without a text still gets one, because callers take an empty string to mean success.
  return text.empty() ? "librashader failed" : text;
}

// The OpenGL functions of this path, resolved on the window's context.
struct GlFunctions {
  void (*GenTextures)(GLsizei, GLuint*);
  void (*DeleteTextures)(GLsizei, const GLuint*);
  void (*BindTexture)(GLenum, GLuint);
  void (*TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
  void (*TexParameteri)(GLenum, GLenum, GLint);
  void (*PixelStorei)(GLenum, GLint);
  void (*GenFramebuffers)(GLsizei, GLuint*);
  void (*DeleteFramebuffers)(GLsizei, const GLuint*);
  void (*BindFramebuffer)(GLenum, GLuint);
  void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  void (*BlitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                          GLenum);
  void (*ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*Clear)(GLbitfield);
  void (*Disable)(GLenum);
  void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  GLuint (*CreateShader)(GLenum);
  void (*ShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
  void (*CompileShader)(GLuint);
  void (*DeleteShader)(GLuint);
  GLuint (*CreateProgram)();
  void (*AttachShader)(GLuint, GLuint);
  void (*LinkProgram)(GLuint);
  void (*DeleteProgram)(GLuint);
  void (*UseProgram)(GLuint);
  GLint (*GetUniformLocation)(GLuint, const GLchar*);
  void (*Uniform1i)(GLint, GLint);
  void (*GenVertexArrays)(GLsizei, GLuint*);
  void (*DeleteVertexArrays)(GLsizei, const GLuint*);
  void (*BindVertexArray)(GLuint);
  void (*DrawArrays)(GLenum, GLint, GLsizei);
  void (*Enable)(GLenum);
  void (*BlendFunc)(GLenum, GLenum);
  void (*ActiveTexture)(GLenum);
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
};
// Zeroed at the start, so Close can tell from a null pointer that the table was never filled.
GlFunctions gl{};

template <typename F>
bool Resolve(const char* name, F& slot) {
  SDL_FunctionPointer p = SDL_GL_GetProcAddress(name);
  slot = reinterpret_cast<F>(p);
  return p != nullptr;
}

// Looks up each function even after a miss, and returns true only if none came back null. The
// context must be current by then.
bool ResolveGl() {
  bool all = Resolve("glGenTextures", gl.GenTextures);
  all = Resolve("glDeleteTextures", gl.DeleteTextures) && all;
  all = Resolve("glBindTexture", gl.BindTexture) && all;
  all = Resolve("glTexImage2D", gl.TexImage2D) && all;
  all = Resolve("glTexSubImage2D", gl.TexSubImage2D) && all;
  all = Resolve("glTexParameteri", gl.TexParameteri) && all;
  all = Resolve("glPixelStorei", gl.PixelStorei) && all;
  all = Resolve("glGenFramebuffers", gl.GenFramebuffers) && all;
  all = Resolve("glDeleteFramebuffers", gl.DeleteFramebuffers) && all;
  all = Resolve("glBindFramebuffer", gl.BindFramebuffer) && all;
  all = Resolve("glFramebufferTexture2D", gl.FramebufferTexture2D) && all;
  all = Resolve("glBlitFramebuffer", gl.BlitFramebuffer) && all;
  all = Resolve("glClearColor", gl.ClearColor) && all;
  all = Resolve("glClear", gl.Clear) && all;
  all = Resolve("glDisable", gl.Disable) && all;
  all = Resolve("glReadPixels", gl.ReadPixels) && all;
  all = Resolve("glCreateShader", gl.CreateShader) && all;
  all = Resolve("glShaderSource", gl.ShaderSource) && all;
  all = Resolve("glCompileShader", gl.CompileShader) && all;
  all = Resolve("glDeleteShader", gl.DeleteShader) && all;
  all = Resolve("glCreateProgram", gl.CreateProgram) && all;
  all = Resolve("glAttachShader", gl.AttachShader) && all;
  all = Resolve("glLinkProgram", gl.LinkProgram) && all;
  all = Resolve("glDeleteProgram", gl.DeleteProgram) && all;
  all = Resolve("glUseProgram", gl.UseProgram) && all;
  all = Resolve("glGetUniformLocation", gl.GetUniformLocation) && all;
  all = Resolve("glUniform1i", gl.Uniform1i) && all;
  all = Resolve("glGenVertexArrays", gl.GenVertexArrays) && all;
  all = Resolve("glDeleteVertexArrays", gl.DeleteVertexArrays) && all;
  all = Resolve("glBindVertexArray", gl.BindVertexArray) && all;
  all = Resolve("glDrawArrays", gl.DrawArrays) && all;
  all = Resolve("glEnable", gl.Enable) && all;
  all = Resolve("glBlendFunc", gl.BlendFunc) && all;
  all = Resolve("glActiveTexture", gl.ActiveTexture) && all;
  all = Resolve("glViewport", gl.Viewport) && all;
  return all;
}

// Handed to the library when a chain is made, so that it finds its OpenGL functions through the
// same window system as this code.
const void* LoadGl(const char* name) {
  return reinterpret_cast<const void*>(SDL_GL_GetProcAddress(name));
}

// One triangle that covers the window, made from the vertex number without a vertex buffer.
// Numbers 0, 1 and 2 give at = (0,0), (2,0) and (0,2), thus the corners (-1,-1), (3,-1) and
// (-1,3); what sticks out is clipped. uv turns y over: at the window's top at.y is 1 and uv.y is
// 0, the first row of the uploaded overlay, so its rows are given top first.
const char* const kOverlayVertex =
    "#version 330 core\n"
    "out vec2 uv;\n"
    "void main() {\n"
    "  vec2 at = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));\n"
    "  uv = vec2(at.x, 1.0 - at.y);\n"
    "  gl_Position = vec4(at * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";
const char* const kOverlayFragment =
    "#version 330 core\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n"
    "uniform sampler2D overlay;\n"
    "void main() { colour = texture(overlay, uv); }\n";

// An RGBA8 texture of the size with no data, clamped, without mipmaps.
GLuint NewTexture(int width, int height, GLint filter) {
  GLuint texture = 0;
  gl.GenTextures(1, &texture);
  // The texture is still bound on return, and MakeTarget relies on that to set one more parameter.
  gl.BindTexture(GL_TEXTURE_2D, texture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Declares that level 0 is the only one, so the texture is complete without mipmaps.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  return texture;
}

GLuint Compile(GLenum kind, const char* source) {
  const GLuint shader = gl.CreateShader(kind);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  return shader;
}

}  // namespace

// Close makes the context current on the window, so the window has to outlive this object unless
// Close was called earlier.
Shading::~Shading() { Close(); }

bool Shading::Available(std::string& why) {
  const Library& lib = Lib();
  // Empty when the library can be used, so a caller's error text is cleared on success.
  why = lib.why;
  return lib.opened;
}

bool Shading::Open(SDL_Window* window, std::string& error) {
  if (!Available(error)) return false;
  window_ = window;
  // These attributes apply to contexts created after them, so they have to be set before
  // SDL_GL_CreateContext.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  context_ = SDL_GL_CreateContext(window);
  if (context_ == nullptr) {
    error = SDL_GetError();
    window_ = nullptr;
    return false;
  }
  // Creating the context also made it current, which the lookup needs. On failure Close destroys
  // it again, and the object is as it was before Open.
  if (!ResolveGl()) {
    error = "the window's OpenGL is too old for shaders (3.3, or OpenGL ES 3, is needed)";
    Close();
    return false;
  }
  // With interval 0 the swap in Show does not wait for the display's refresh, so the pace of the
  // frames has to come from the caller.
  SDL_GL_SetSwapInterval(0);
  return true;
}

bool Shading::Load(const std::string& preset, std::string& error) {
  if (!Available(error)) return false;
  if (context_ == nullptr) {
    error = "the window has no OpenGL context";
    return false;
  }
  const Library& lib = Lib();
  SDL_GL_MakeCurrent(window_, context_);
  libra::Preset made = nullptr;
  error = ErrorText(lib.presetCreate(preset.c_str(), &made));
  if (!error.empty()) return false;
  const libra::ChainOptions options;
  // The new chain is built in a local variable, and chain_ is replaced only after it succeeded. A
  // preset that fails to load therefore leaves the former chain running.
  libra::Chain chain = nullptr;
  error = ErrorText(lib.chainCreate(&made, LoadGl, &options, &chain));
  // The chain takes the preset over; one it left is freed here.
  if (made != nullptr) ErrorText(lib.presetFree(&made));
  if (!error.empty()) return false;
  if (chain_ != nullptr) ErrorText(lib.chainFree(&chain_));
  chain_ = chain;
  preset_ = preset;
  // Starting again from 0 also lets Show report an error of the new chain, since it prints only
  // for frame 0.
  frameCounter_ = 0;
  return true;
}

// Replaces a texture and the framebuffer that draws into it; both names are passed by reference,
// and 0 means there is none yet. The old pair is deleted first, so a change of size does not pile
// up textures.
void Shading::MakeTarget(unsigned& texture, unsigned& framebuffer, int width, int height,
                         int filter) {
  if (texture != 0) gl.DeleteTextures(1, &texture);
  if (framebuffer != 0) gl.DeleteFramebuffers(1, &framebuffer);
  texture = NewTexture(width, height, filter);
  // Reading the texture gives alpha 1 whatever the pixels hold, so the alpha in the game's picture
  // has no influence on the shaders.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  gl.GenFramebuffers(1, &framebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Draws one whole frame and swaps. The pixels are RGBA bytes, top row first; null or an empty size
// gives a black window, still with the overlay. If zoomed has regions, a second picture of the
// same size must follow directly behind the first in pixels.
void Shading::Show(const unsigned* pixels, int width, int height, const SDL_FRect& rect, bool shade,
                   const Zoomed* zoomed) {
  if (!Lib().opened || context_ == nullptr) return;
  SDL_GL_MakeCurrent(window_, context_);
  const bool picture = pixels != nullptr && width > 0 && height > 0;
  const bool second = zoomed != nullptr && !zoomed->regions.empty();
  if (picture) {
    // Input and second texture always share one size and are made anew together, only when that
    // size changes.
    if (inputTexture_ == 0 || width != inputWidth_ || height != inputHeight_) {
      MakeTarget(inputTexture_, inputFramebuffer_, width, height, GL_LINEAR);
      MakeTarget(secondTexture_, secondFramebuffer_, width, height, GL_NEAREST);
      inputWidth_ = width;
      inputHeight_ = height;
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, width);
    gl.BindTexture(GL_TEXTURE_2D, inputTexture_);
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // The second picture is read only when there are regions to take from it. For 320 by 224 it
    // begins 71680 pixels after the first.
    if (second) {
      gl.BindTexture(GL_TEXTURE_2D, secondTexture_);
      gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                       pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    }
    // Back to the default, because this setting belongs to the context and would also govern
    // uploads made by the chain.
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }

  int windowWidth = 0, windowHeight = 0;
  Size(windowWidth, windowHeight);
  // Clearing and blitting both obey the scissor test, so one left on would cut the picture.
  gl.Disable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  const int x0 = static_cast<int>(std::lround(rect.x));
  const int x1 = static_cast<int>(std::lround(rect.x + rect.w));
  // The rectangle counts y from the top, OpenGL from the bottom. In a window 720 high, y 24 and
  // height 672 give top 696 and bottom 24. The blits below pass top before bottom, which puts row
  // 0, the picture's top, at the upper edge.
  const int top = windowHeight - static_cast<int>(std::lround(rect.y));
  const int bottom = windowHeight - static_cast<int>(std::lround(rect.y + rect.h));

  // Without shading or without a chain the first picture is stretched straight to the window;
  // zoomed plays no part here.
  if (picture && (!shade || chain_ == nullptr)) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, inputFramebuffer_);
    gl.BlitFramebuffer(0, 0, width, height, x0, top, x1, bottom, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  } else if (picture && x1 - x0 > 0 && top - bottom > 0) {
    // The chain draws into a texture with exactly the pixels of the rectangle, so the copy to the
    // window is one to one and GL_NEAREST loses nothing.
    const int outWidth = x1 - x0;
    const int outHeight = top - bottom;
    if (outputTexture_ == 0 || outWidth != outputWidth_ || outHeight != outputHeight_) {
      MakeTarget(outputTexture_, outputFramebuffer_, outWidth, outHeight, GL_NEAREST);
      outputWidth_ = outWidth;
      outputHeight_ = outHeight;
    }
    const libra::Image input{inputTexture_, libra::kRgba8, static_cast<uint32_t>(width),
                             static_cast<uint32_t>(height)};
    const libra::Image output{outputTexture_, libra::kRgba8, static_cast<uint32_t>(outWidth),
                              static_cast<uint32_t>(outHeight)};
    const libra::Viewport viewport{0.0f, 0.0f, static_cast<uint32_t>(outWidth),
                                   static_cast<uint32_t>(outHeight)};
    const libra::FrameOptions options;
    // Taken before the counter moves on. The counter advances after a failure too, so a chain that
    // fails each time prints one message, not one per frame, and the rectangle stays black.
    const bool first = frameCounter_ == 0;
    const std::string error = ErrorText(
        Lib().chainFrame(&chain_, frameCounter_, input, output, &viewport, nullptr, &options));
    ++frameCounter_;
    // The chain may leave its own framebuffers bound.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!error.empty()) {
      if (first) std::fprintf(stderr, "shader: %s\n", error.c_str());
    } else {
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, outputFramebuffer_);
      gl.BlitFramebuffer(0, 0, outWidth, outHeight, x0, top, x1, bottom, GL_COLOR_BUFFER_BIT,
                         GL_NEAREST);
      if (zoomed != nullptr) {
        // The zoomed part of the shaded picture fills the rectangle, then the regions of the
        // second picture go over it unshaded.
        const float zx0 = std::fmax(zoomed->x, 0.0f);
        const float zy0 = std::fmax(zoomed->y, 0.0f);
        const float zx1 = std::fmin(zoomed->x + zoomed->w, static_cast<float>(width));
        const float zy1 = std::fmin(zoomed->y + zoomed->h, static_cast<float>(height));
        // After clamping to the picture nothing may be left, if the zoomed part lies wholly
        // outside it; the unzoomed shaded picture then stays.
        if (zx1 > zx0 && zy1 > zy0) {
          // Picture pixels are turned into pixels of the shaded output. With a picture 320 wide
          // and an output 960 wide sx is 3, so a part from x 40 to 200 is read from 120 to 600.
          const float sx = static_cast<float>(outWidth) / static_cast<float>(width);
          const float sy = static_cast<float>(outHeight) / static_cast<float>(height);
          // Like the input, the output's first row is the picture's top.
          gl.BlitFramebuffer(
              static_cast<int>(std::lround(zx0 * sx)), static_cast<int>(std::lround(zy0 * sy)),
              static_cast<int>(std::lround(zx1 * sx)), static_cast<int>(std::lround(zy1 * sy)), x0,
              top, x1, bottom, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        }
        if (second) {
          gl.BindFramebuffer(GL_READ_FRAMEBUFFER, secondFramebuffer_);
          // Regions keep their place in the unzoomed picture. With rect.x 160, rect.w 960 and
          // width 320, rx is 3, and a region at x 10 with width 20 lands on 190 to 250. Edges are
          // rounded, not widths, so neighbouring regions meet without a gap.
          const float rx = rect.w / static_cast<float>(width);
          const float ry = rect.h / static_cast<float>(height);
          for (const Zoomed::Region& r : zoomed->regions) {
            const int dx0 = static_cast<int>(std::lround(rect.x + r.x * rx));
            const int dx1 = static_cast<int>(std::lround(rect.x + (r.x + r.w) * rx));
            const int dy0 = windowHeight - static_cast<int>(std::lround(rect.y + r.y * ry));
            const int dy1 = windowHeight - static_cast<int>(std::lround(rect.y + (r.y + r.h) * ry));
            gl.BlitFramebuffer(r.x, r.y, r.x + r.w, r.y + r.h, dx0, dy0, dx1, dy1,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
          }
        }
      }
    }
  }

  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (overlayTexture_ != 0) DrawOverlay(windowWidth, windowHeight);
  // Has to come before the swap, after which the back buffer's content is undefined. The kept
  // picture includes the overlay.
  if (keep) Keep();
  SDL_GL_SwapWindow(window_);
}

void Shading::Size(int& width, int& height) const {
  // The size is in real pixels, which on a high-density display differs from the window's own
  // units. It is 0 by 0 without a window.
  width = height = 0;
  if (window_ != nullptr) SDL_GetWindowSizeInPixels(window_, &width, &height);
}

bool Shading::ReadBack(std::vector<unsigned>& out, int& width, int& height) {
  // There is nothing to return until a Show has run with keep set. The caller gets a copy, top row
  // first.
  if (kept_.empty()) return false;
  out = kept_;
  width = keptWidth_;
  height = keptHeight_;
  return true;
}

void Shading::Keep() {
  if (context_ == nullptr) return;
  int width = 0, height = 0;
  Size(width, height);
  // A window without area has nothing to read, and the picture kept earlier stays.
  if (width <= 0 || height <= 0) return;
  std::vector<unsigned> rows(static_cast<size_t>(width) * static_cast<size_t>(height));
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // OpenGL's first row is the window's bottom.
  kept_.resize(rows.size());
  // Turns the rows over: with height 3, row 0 takes row 2, row 1 itself and row 2 row 0. The
  // factor 4 is the size in bytes of one RGBA pixel.
  for (int y = 0; y < height; ++y)
    std::memcpy(&kept_[static_cast<size_t>(y) * width],
                &rows[static_cast<size_t>(height - 1 - y) * width], static_cast<size_t>(width) * 4);
  keptWidth_ = width;
  keptHeight_ = height;
}

// The overlay is uploaded once and then drawn by every Show until it is replaced; null pixels or
// an empty size remove it. The call does nothing while there is no context.
void Shading::SetOverlay(const unsigned* pixels, int width, int height) {
  if (context_ == nullptr) return;
  SDL_GL_MakeCurrent(window_, context_);
  if (pixels == nullptr || width <= 0 || height <= 0) {
    if (overlayTexture_ != 0) gl.DeleteTextures(1, &overlayTexture_);
    overlayTexture_ = 0;
    overlayWidth_ = overlayHeight_ = 0;
    return;
  }
  if (overlayTexture_ == 0 || width != overlayWidth_ || height != overlayHeight_) {
    if (overlayTexture_ != 0) gl.DeleteTextures(1, &overlayTexture_);
    // NewTexture is used rather than MakeTarget, because the overlay needs its own alpha for
    // blending and is never drawn into.
    overlayTexture_ = NewTexture(width, height, GL_LINEAR);
    overlayWidth_ = width;
    overlayHeight_ = height;
  }
  gl.BindTexture(GL_TEXTURE_2D, overlayTexture_);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, width);
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void Shading::DrawOverlay(int width, int height) {
  if (context_ == nullptr || overlayTexture_ == 0) return;
  // Built on first use. Close sets the name back to 0, so after a new Open the program is built
  // again in the new context.
  if (overlayProgram_ == 0) {
    const GLuint vertex = Compile(GL_VERTEX_SHADER, kOverlayVertex);
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, kOverlayFragment);
    overlayProgram_ = gl.CreateProgram();
    gl.AttachShader(overlayProgram_, vertex);
    gl.AttachShader(overlayProgram_, fragment);
    gl.LinkProgram(overlayProgram_);
    // A shader attached to a program is only marked here and goes away together with the program.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    // The core profile draws nothing without a bound vertex array, even though this one holds no
    // attributes.
    gl.GenVertexArrays(1, &overlayVertexArray_);
  }
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  // The chain may have left a viewport of another size; the blits in Show do not depend on it, but
  // this draw does.
  gl.Viewport(0, 0, width, height);
  gl.UseProgram(overlayProgram_);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, overlayTexture_);
  gl.Uniform1i(gl.GetUniformLocation(overlayProgram_, "overlay"), 0);
  gl.Enable(GL_BLEND);
  // The overlay's colours must already be multiplied by their alpha. Half-transparent white is
  // then 0.5 in all four channels, and over a grey of 0.4 it gives 0.5 + 0.4 * 0.5 = 0.7.
  gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl.BindVertexArray(overlayVertexArray_);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  // Blending is switched off again so that it does not carry over into the chain's passes in the
  // next frame.
  gl.Disable(GL_BLEND);
  gl.UseProgram(0);
}

// May be called repeatedly or without an Open, since it then finds no context and just resets the
// fields. Deleting acts on the current context, hence the switch to this one before the chain and
// the objects are freed, and the context goes last.
void Shading::Close() {
  if (context_ != nullptr) {
    SDL_GL_MakeCurrent(window_, context_);
    if (chain_ != nullptr && Lib().opened) ErrorText(Lib().chainFree(&chain_));
    if (gl.DeleteProgram != nullptr) {
      if (overlayProgram_ != 0) gl.DeleteProgram(overlayProgram_);
      if (overlayVertexArray_ != 0) gl.DeleteVertexArrays(1, &overlayVertexArray_);
      for (unsigned* t : {&inputTexture_, &outputTexture_, &secondTexture_, &overlayTexture_})
        if (*t != 0) gl.DeleteTextures(1, t);
      for (unsigned* f : {&inputFramebuffer_, &outputFramebuffer_, &secondFramebuffer_})
        if (*f != 0) gl.DeleteFramebuffers(1, f);
    }
    SDL_GL_DestroyContext(context_);
  }
  context_ = nullptr;
  window_ = nullptr;
  chain_ = nullptr;
  preset_.clear();
  // The names died with the context. As zeros they make the next Show and DrawOverlay create their
  // objects anew instead of using stale ones.
  inputTexture_ = outputTexture_ = secondTexture_ = 0;
  inputFramebuffer_ = outputFramebuffer_ = secondFramebuffer_ = 0;
  inputWidth_ = inputHeight_ = outputWidth_ = outputHeight_ = 0;
  overlayTexture_ = overlayProgram_ = overlayVertexArray_ = 0;
  overlayWidth_ = overlayHeight_ = 0;
}

}  // namespace port
