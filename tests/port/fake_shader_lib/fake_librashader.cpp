// A stand-in for librashader, built only for the tests: the nine entry points the game calls,
// with a one-pass filter chain that copies the input to the output (each output pixel takes
// the input pixel under it) or, when the preset sets the parameter INVERT, inverts it.
//
// A preset is "key = value" lines. It needs `shaders` (the pass count) and each `shaderN` file
// beside it. FAIL_CHAIN = 1 makes the chain fail to build, FAIL_FRAME = 1 every frame fail.
// fake_libra_* report what the tests check: live objects and the frames drawn.

#include <SDL3/SDL_opengl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "game/port/shading_library.h"

#ifndef FAKE_ABI_VERSION
// A build may define this beforehand to make the library report another number;
// libra_instance_abi_version returns it unchanged.
#define FAKE_ABI_VERSION 2
#endif

namespace {

using namespace port::libra;

// The heap object behind each Error handle. Fail makes it and libra_error_free deletes it;
// libra_error_write hands out copies of the text, never the text itself.
struct FakeError {
  std::string text;
};
// What libra_preset_create keeps of a preset file. It ends in libra_preset_free or is used up by
// libra_gl_filter_chain_create.
struct FakePreset {
  std::string path;
  bool invert = false;
  bool failChain = false;
  bool failFrame = false;
};

// GL is reached through these pointers alone. LoadGl fills them from the caller's loader, and each
// chain keeps its own set.
struct Gl {
  void (*GenFramebuffers)(GLsizei, GLuint*);
  void (*DeleteFramebuffers)(GLsizei, const GLuint*);
  void (*BindFramebuffer)(GLenum, GLuint);
  void (*FramebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  GLuint (*CreateShader)(GLenum);
  void (*ShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
  void (*CompileShader)(GLuint);
  void (*GetShaderiv)(GLuint, GLenum, GLint*);
  void (*DeleteShader)(GLuint);
  GLuint (*CreateProgram)();
  void (*AttachShader)(GLuint, GLuint);
  void (*LinkProgram)(GLuint);
  void (*GetProgramiv)(GLuint, GLenum, GLint*);
  void (*DeleteProgram)(GLuint);
  void (*UseProgram)(GLuint);
  GLint (*GetUniformLocation)(GLuint, const GLchar*);
  void (*Uniform1i)(GLint, GLint);
  void (*Uniform2f)(GLint, GLfloat, GLfloat);
  void (*GenVertexArrays)(GLsizei, GLuint*);
  void (*DeleteVertexArrays)(GLsizei, const GLuint*);
  void (*BindVertexArray)(GLuint);
  void (*DrawArrays)(GLenum, GLint, GLsizei);
  void (*ActiveTexture)(GLenum);
  void (*BindTexture)(GLenum, GLuint);
  void (*Viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*Disable)(GLenum);
};

// The names below belong to the GL context current when the chain was created, so drawing and
// freeing need that context too.
struct FakeChain {
  Gl gl{};
  bool invert = false;
  bool failFrame = false;
  GLuint program = 0;
  GLuint vertexArray = 0;
  GLuint framebuffer = 0;
};

// A failed call raises this by one as well, until its error is freed.
int g_live = 0;  // presets, chains, errors and error texts not freed yet
int g_framesDrawn = 0;
// The largest size_t stands for "no frame asked for yet".
size_t g_lastFrame = ~size_t{0};

// Entry points that return Error use null for success, so returning this result is what marks the
// failure. The caller then owns the error.
Error Fail(const std::string& text) {
  ++g_live;
  return new FakeError{"fake librashader: " + text};
}

// The slot is written even when the lookup gives null, so a Gl is usable only if every Get
// returned true.
template <typename F>
bool Get(Loader loader, const char* name, F& slot) {
  slot = reinterpret_cast<F>(const_cast<void*>(loader(name)));
  return slot != nullptr;
}

// Get stands to the left of && so that each lookup runs even after an earlier one failed.
bool LoadGl(Loader loader, Gl& g) {
  bool all = Get(loader, "glGenFramebuffers", g.GenFramebuffers);
  all = Get(loader, "glDeleteFramebuffers", g.DeleteFramebuffers) && all;
  all = Get(loader, "glBindFramebuffer", g.BindFramebuffer) && all;
  all = Get(loader, "glFramebufferTexture2D", g.FramebufferTexture2D) && all;
  all = Get(loader, "glCreateShader", g.CreateShader) && all;
  all = Get(loader, "glShaderSource", g.ShaderSource) && all;
  all = Get(loader, "glCompileShader", g.CompileShader) && all;
  all = Get(loader, "glGetShaderiv", g.GetShaderiv) && all;
  all = Get(loader, "glDeleteShader", g.DeleteShader) && all;
  all = Get(loader, "glCreateProgram", g.CreateProgram) && all;
  all = Get(loader, "glAttachShader", g.AttachShader) && all;
  all = Get(loader, "glLinkProgram", g.LinkProgram) && all;
  all = Get(loader, "glGetProgramiv", g.GetProgramiv) && all;
  all = Get(loader, "glDeleteProgram", g.DeleteProgram) && all;
  all = Get(loader, "glUseProgram", g.UseProgram) && all;
  all = Get(loader, "glGetUniformLocation", g.GetUniformLocation) && all;
  all = Get(loader, "glUniform1i", g.Uniform1i) && all;
  all = Get(loader, "glUniform2f", g.Uniform2f) && all;
  all = Get(loader, "glGenVertexArrays", g.GenVertexArrays) && all;
  all = Get(loader, "glDeleteVertexArrays", g.DeleteVertexArrays) && all;
  all = Get(loader, "glBindVertexArray", g.BindVertexArray) && all;
  all = Get(loader, "glDrawArrays", g.DrawArrays) && all;
  all = Get(loader, "glActiveTexture", g.ActiveTexture) && all;
  all = Get(loader, "glBindTexture", g.BindTexture) && all;
  all = Get(loader, "glViewport", g.Viewport) && all;
  all = Get(loader, "glDisable", g.Disable) && all;
  return all;
}

// Needs no vertex buffer: IDs 0, 1 and 2 give at = (0,0), (2,0) and (0,2), so the corners are
// (-1,-1), (3,-1) and (-1,3). That one triangle covers the whole viewport.
const char* const kVertex =
    "#version 410 core\n"
    "void main() {\n"
    "  vec2 at = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(at * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";
// Each output pixel takes the input pixel whose area holds the output pixel's centre.
const char* const kFragment =
    "#version 410 core\n"
    "uniform sampler2D source;\n"
    "uniform vec2 scale;\n"
    "uniform int invert;\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "  vec4 c = texelFetch(source, ivec2(floor(gl_FragCoord.xy * scale)), 0);\n"
    "  colour = vec4(invert != 0 ? vec3(1.0) - c.rgb : c.rgb, 1.0);\n"
    "}\n";

// Returns 0, which GL never gives to a real shader, when the source does not compile; the failed
// shader is already deleted then.
GLuint Compile(const Gl& gl, GLenum kind, const char* source) {
  const GLuint shader = gl.CreateShader(kind);
  gl.ShaderSource(shader, 1, &source, nullptr);
  gl.CompileShader(shader);
  GLint ok = 0;
  gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    gl.DeleteShader(shader);
    return 0;
  }
  return shader;
}

// GL ignores the name 0 in these deletes, so a partly built chain may come here. `gl` refers into
// the chain, so the chain itself must go last.
void DestroyChain(FakeChain* chain) {
  const Gl& gl = chain->gl;
  gl.DeleteProgram(chain->program);
  gl.DeleteVertexArrays(1, &chain->vertexArray);
  gl.DeleteFramebuffers(1, &chain->framebuffer);
  delete chain;
}

// Strips blanks, tabs, carriage returns and double quotes from both ends, so quoted values and
// CRLF files read the same as plain ones. Quotes inside the text stay.
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\"");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\"") - b + 1);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t libra_instance_abi_version() {
  return FAKE_ABI_VERSION;
}

// Nothing is allocated until every check has passed, so a failure leaves *out untouched and only
// the error to free.
__attribute__((visibility("default"))) Error libra_preset_create(const char* path, Preset* out) {
  if (path == nullptr || out == nullptr) return Fail("no preset path");
  std::ifstream in(path);
  if (!in) return Fail(std::string("cannot read the preset ") + path);
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    // The split is at the first '=', so a value may contain more of them. A repeated key keeps its
    // last value, and lines without '=' are skipped.
    if (eq != std::string::npos) values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  // A missing key reads as empty text, which atoi turns into 0, so it is refused like a count of
  // zero.
  const int passes = std::atoi(values["shaders"].c_str());
  if (passes <= 0) return Fail(std::string(path) + " has no shader passes");
  // Shader names are resolved against the preset's own folder, not the working directory.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (int i = 0; i < passes; ++i) {
    const std::string name = values["shader" + std::to_string(i)];
    // With an error code the file test returns false instead of throwing through the C interface.
    std::error_code ec;
    if (name.empty() || !std::filesystem::is_regular_file(folder / name, ec))
      return Fail("shader pass " + std::to_string(i) + " '" + name + "' not found");
  }
  FakePreset* preset = new FakePreset;
  preset->path = path;
  // Compared as a number: "1.0" switches it on, "0.0" or a missing key leaves it off. The two FAIL
  // keys below need exactly "1".
  preset->invert = std::atof(values["INVERT"].c_str()) != 0;
  preset->failChain = values["FAIL_CHAIN"] == "1";
  preset->failFrame = values["FAIL_FRAME"] == "1";
  *out = preset;
  ++g_live;
  return nullptr;
}

// Takes the handle's address so it can be nulled; a second free then reports an error instead of
// deleting twice.
__attribute__((visibility("default"))) Error libra_preset_free(Preset* preset) {
  if (preset == nullptr || *preset == nullptr) return Fail("no preset to free");
  delete static_cast<FakePreset*>(*preset);
  *preset = nullptr;
  --g_live;
  return nullptr;
}

// Until the argument and option checks pass, the preset stays with the caller. After them it is
// gone even if the build fails, and the caller's handle is null.
__attribute__((visibility("default"))) Error libra_gl_filter_chain_create(
    Preset* preset, Loader loader, const ChainOptions* options, Chain* out) {
  if (preset == nullptr || *preset == nullptr) return Fail("no preset");
  if (loader == nullptr || options == nullptr || out == nullptr) return Fail("missing argument");
  // 410 matches the "#version 410 core" of both shaders.
  if (options->version != kApiVersion || options->glslVersion != 410 || !options->disableCache)
    return Fail("unexpected chain options");
  // The chain takes the preset over, whatever follows.
  FakePreset* p = static_cast<FakePreset*>(*preset);
  *preset = nullptr;
  // Copied so the preset can be deleted before the first failing return, while its path is still
  // needed for the message.
  const FakePreset settings = *p;
  delete p;
  --g_live;
  if (settings.failChain) return Fail("the chain for " + settings.path + " cannot be built");
  FakeChain* chain = new FakeChain;
  if (!LoadGl(loader, chain->gl)) {
    // No GL object exists yet, and the delete functions may be missing, so DestroyChain must not
    // be used here.
    delete chain;
    return Fail("OpenGL functions missing");
  }
  const Gl& gl = chain->gl;
  const GLuint vertex = Compile(gl, GL_VERTEX_SHADER, kVertex);
  const GLuint fragment = Compile(gl, GL_FRAGMENT_SHADER, kFragment);
  if (vertex == 0 || fragment == 0) {
    if (vertex != 0) gl.DeleteShader(vertex);
    if (fragment != 0) gl.DeleteShader(fragment);
    delete chain;
    return Fail("the pass does not compile");
  }
  chain->program = gl.CreateProgram();
  gl.AttachShader(chain->program, vertex);
  gl.AttachShader(chain->program, fragment);
  gl.LinkProgram(chain->program);
  // GL keeps an attached shader until its program is deleted, so after this DeleteProgram releases
  // all three.
  gl.DeleteShader(vertex);
  gl.DeleteShader(fragment);
  GLint linked = 0;
  gl.GetProgramiv(chain->program, GL_LINK_STATUS, &linked);
  gl.GenVertexArrays(1, &chain->vertexArray);
  gl.GenFramebuffers(1, &chain->framebuffer);
  chain->invert = settings.invert;
  chain->failFrame = settings.failFrame;
  // Tested only after the other objects are made, so DestroyChain handles the failure in one go.
  if (linked == 0) {
    DestroyChain(chain);
    return Fail("the pass does not link");
  }
  *out = chain;
  ++g_live;
  return nullptr;
}

// Draws the input over the whole output. Program, vertex array and framebuffer are unbound at the
// end; the viewport, disabled blending and the texture on unit 0 stay as set.
__attribute__((visibility("default"))) Error libra_gl_filter_chain_frame(
    Chain* chainHandle, size_t frame, Image input, Image output, const Viewport* viewport,
    const float* mvp, const FrameOptions* options) {
  if (chainHandle == nullptr || *chainHandle == nullptr) return Fail("no chain");
  FakeChain& chain = *static_cast<FakeChain*>(*chainHandle);
  // Recorded before the checks below, so a refused or failing frame is remembered too, though not
  // counted as drawn.
  g_lastFrame = frame;
  if (mvp != nullptr || viewport == nullptr || options == nullptr) return Fail("bad arguments");
  if (options->version != kApiVersion || options->framesPerSecond < 59.0f ||
      options->totalSubframes != 1)
    return Fail("unexpected frame options");
  // The viewport must match the output's size, which lets the GL viewport below be set from the
  // output alone.
  if (input.texture == 0 || output.texture == 0 || input.format != kRgba8 ||
      output.format != kRgba8 || input.width == 0 || input.height == 0 ||
      viewport->width != output.width || viewport->height != output.height)
    return Fail("bad images");
  if (chain.failFrame) return Fail("frame " + std::to_string(frame) + " failed");
  const Gl& gl = chain.gl;
  gl.BindFramebuffer(GL_FRAMEBUFFER, chain.framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output.texture, 0);
  gl.Viewport(0, 0, static_cast<GLsizei>(output.width), static_cast<GLsizei>(output.height));
  gl.Disable(GL_BLEND);
  // glUniform calls act on the program in use, so this must precede them.
  gl.UseProgram(chain.program);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, input.texture);
  // A sampler takes the texture unit's number, here 0 for GL_TEXTURE0, not the texture's name.
  gl.Uniform1i(gl.GetUniformLocation(chain.program, "source"), 0);
  gl.Uniform1i(gl.GetUniformLocation(chain.program, "invert"), chain.invert ? 1 : 0);
  // Input pixels per output pixel. From 320 to 640 wide it is 0.5: the output pixel with centre
  // 101.5 gives 50.75 and reads input pixel 50.
  gl.Uniform2f(gl.GetUniformLocation(chain.program, "scale"),
               static_cast<float>(input.width) / static_cast<float>(output.width),
               static_cast<float>(input.height) / static_cast<float>(output.height));
  // The core profile draws nothing without a bound vertex array, even though this one has no
  // attributes.
  gl.BindVertexArray(chain.vertexArray);
  gl.DrawArrays(GL_TRIANGLES, 0, 3);
  gl.BindVertexArray(0);
  gl.UseProgram(0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  ++g_framesDrawn;
  return nullptr;
}

__attribute__((visibility("default"))) Error libra_gl_filter_chain_free(Chain* chainHandle) {
  if (chainHandle == nullptr || *chainHandle == nullptr) return Fail("no chain to free");
  DestroyChain(static_cast<FakeChain*>(*chainHandle));
  *chainHandle = nullptr;
  --g_live;
  return nullptr;
}

// The error functions return 1 or 0 rather than an Error, so reporting one error cannot create
// another. The copy written here is counted separately and needs libra_error_free_string; the
// error still needs its own free.
__attribute__((visibility("default"))) int32_t libra_error_write(Error error, char** out) {
  if (error == nullptr || out == nullptr) return 1;
  const std::string& text = static_cast<FakeError*>(error)->text;
  *out = new char[text.size() + 1];
  // The extra byte carries the terminating zero.
  std::memcpy(*out, text.c_str(), text.size() + 1);
  ++g_live;
  return 0;
}

// The text came from new[], so it must be released here and not with the caller's free().
__attribute__((visibility("default"))) int32_t libra_error_free_string(char** text) {
  if (text == nullptr || *text == nullptr) return 1;
  delete[] * text;
  *text = nullptr;
  --g_live;
  return 0;
}

__attribute__((visibility("default"))) int32_t libra_error_free(Error* error) {
  if (error == nullptr || *error == nullptr) return 1;
  delete static_cast<FakeError*>(*error);
  *error = nullptr;
  --g_live;
  return 0;
}

// Zero once every preset, chain, error and error text has been given back.
__attribute__((visibility("default"))) int fake_libra_live_objects() { return g_live; }
__attribute__((visibility("default"))) int fake_libra_frames_drawn() { return g_framesDrawn; }
__attribute__((visibility("default"))) size_t fake_libra_last_frame() { return g_lastFrame; }

}  // extern "C"
