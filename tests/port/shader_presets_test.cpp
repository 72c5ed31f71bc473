// Which shader preset is chosen (--shader, the "display_shader" value, the shader folders, the
// player's own beside the settings file) and the checks a preset passes before it is loaded.

#include "game/port/shader_presets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace port {
namespace {

namespace fs = std::filesystem;

// Creates the missing parent folders and replaces an existing file. The stream is a temporary, so
// the text is written and the file closed when the statement ends.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ShaderPresetChoice, FollowsTheOptionThenTheFeatureAndTheFolders) {
  quorvalin::test::TempDir dir;
  const fs::path program = dir / "bin";           // the program's folder, its shaders inside
  const fs::path bundle = dir / "app" / "MacOS";  // ../Resources/shaders beside it
  // This folder is never created, so the case that uses it shows that the path is returned without
  // looking for the file.
  const fs::path env = dir / "env";               // QUORVALIN_SHADERS, left empty
  const fs::path own = dir / "user" / "shaders";  // beside the settings file
  Write(program / "shaders" / "crt/crt-geom-mini.slangp", "");
  Write(dir / "app" / "Resources" / "shaders" / "crt/crt-lottes.slangp", "");
  // A second copy of the same preset, reachable from the program's folder through "..", so that
  // the case for the program's own shaders folder has a real rival to win against.
  Write(program / ".." / "Resources" / "shaders" / "crt/crt-geom-mini.slangp", "");
  // b is written before a, so the order of creation cannot pass for the order by name.
  Write(own / "b.slangp", "");
  Write(own / "a.slangp", "");
  // Both names starting with 0 sort before a.slangp and would be chosen if the ending were not
  // checked in full.
  Write(own / "0.slangp.txt", "");  // not a preset's name
  Write(own / "0.slang", "");
  // The folder has to exist, even empty, because the system resolves ".." by passing through it.
  fs::create_directories(bundle);
  // The settings file itself is not written; only the folder it would lie in matters for finding
  // the player's presets.
  const std::string settings = (dir / "user" / "settings.ini").string();
  // Here the settings file's folder exists but has no shaders folder in it.
  const std::string empty = (dir / "empty" / "settings.ini").string();
  fs::create_directories(dir / "empty");
  // Kept in a variable because the cases hold its c_str() pointer.
  const std::string envText = env.string();

  struct Case {
    const char* name;
    std::string option;
    int value;
    std::string settings;
    const char* shaders;
    fs::path program;
    std::string want;
    std::string wantFolder;
  };
  // The wanted paths are compared as text, with any ".." left in them. For value 2 the bundle has
  // no shaders folder of its own, so the answer is the MacOS path followed by
  // ../Resources/shaders. The folder is filled in only when the player's own preset is chosen.
  const Case cases[] = {
      {"the option wins over Off", "mine.slangp", 0, settings, nullptr, program, "mine.slangp", ""},
      {"the option wins over Your own", "mine.slangp", 12, settings, nullptr, program,
       "mine.slangp", ""},
      {"Off", "", 0, settings, envText.c_str(), program, "", ""},
      {"the environment's folder, unchecked", "", 1, "", envText.c_str(), program,
       (env / "crt/crt-geom-mini.slangp").string(), ""},
      {"the program's folder first", "", 1, "", nullptr, program,
       (program / "shaders" / "crt/crt-geom-mini.slangp").string(), ""},
      {"then ../Resources/shaders", "", 2, "", nullptr, bundle,
       (bundle / ".." / "Resources" / "shaders" / "crt/crt-lottes.slangp").string(), ""},
      {"a preset in neither folder", "", 3, "", nullptr, program, "", ""},
      {"Your own: the first by name", "", 12, settings, nullptr, program,
       (own / "a.slangp").string(), own.string()},
      {"Your own without a settings file", "", 12, "", nullptr, program, "", ""},
      {"Your own with no shaders folder", "", 12, empty, nullptr, program, "", ""},
      {"a value past the table", "", 13, settings, envText.c_str(), program, "", ""},
      {"a negative value", "", -1, settings, envText.c_str(), program, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShaderPresetSources s;
    s.option = c.option;
    s.value = c.value;
    s.settings = c.settings;
    s.shadersFolder = c.shaders;
    s.programFolder = c.program.string();
    const ShaderPresetChoice choice = ChooseShaderPreset(s);
    EXPECT_EQ(choice.path, c.want);
    EXPECT_EQ(choice.folder, c.wantFolder);
  }
}

TEST(ShaderPresetChoice, EveryBuiltInPresetIsLookedForInTheFolder) {
  quorvalin::test::TempDir dir;
  // Value 0 is Off, and the loop below takes the values from 1 up to the one before "Your own". A
  // preset added to the table has to be counted here.
  ASSERT_EQ(std::size(kShaderPresets), 13u);
  EXPECT_STREQ(kShaderPresets[kOwnShaderPreset].choice, "Your own");
  for (int value = 1; value < kOwnShaderPreset; ++value) {
    SCOPED_TRACE(value);
    ShaderPresetSources s;
    s.value = value;
    s.shadersFolder = dir.path().c_str();
    // The folder is empty, so what is checked is the name looked for, not that a file is there.
    EXPECT_EQ(ChooseShaderPreset(s).path, (dir / kShaderPresets[value].preset).string());
  }
}

// A preset with its two passes and a texture, all inside the folder.
const char kGood[] =
    "shaders = 2\n"
    "shader0 = \"pass/first.slang\"\n"
    "shader1 = pass/second.slang\n"
    "filter_linear0 = true\n"
    "textures = \"Mask;Noise\"\n"
    "Mask = \"pass/mask.png\"\n"
    "Noise = \"noise.png\" # a comment\n"
    "#reference \"common/base.slangp\"\n";

TEST(ShaderPresetCheck, FilesTheWindowCannotUseAreNamedWithTheirProblem) {
  quorvalin::test::TempDir dir;
  const fs::path folder = dir / "user" / "shaders";
  fs::create_directories(folder);
  // Its pass is named relative to common, the folder of the preset that names it, and so ends up
  // in shaders/pass, still inside the limit.
  Write(folder / "common" / "base.slangp", "shaders = 1\nshader0 = ../pass/first.slang\n");
  Write(dir / "user" / "outside.slangp", "shaders = 1\nshader0 = pass/first.slang\n");
  // "shaders-old" begins with the text "shaders", so comparing the paths as plain strings would
  // take it for a part of the folder.
  Write(dir / "user" / "shaders-old" / "x.slang", "");
  // The link points one level above the limit. up/outside.slangp looks like a path inside the
  // folder and leads out of it only once the link is resolved.
  fs::create_symlink(dir / "user", folder / "up");
  fs::create_directory(folder / "folder.slangp");
  // Opening a pipe for reading waits until something writes to it, so a check that opened it would
  // hang the test instead of failing it.
  ASSERT_EQ(mkfifo((folder / "pipe.slangp").c_str(), 0600), 0);
  // One byte over the limit: 1048577 bytes against 1048576.
  Write(folder / "large.slangp", std::string((1 << 20) + 1, '#'));

  struct Case {
    const char* name;
    std::string text;  // written to the preset first unless empty
    std::string preset;
    bool limited;       // checked against the folder
    const char* error;  // "" for none
  };
  // The passes and textures that kGood names are never written, so the check is about where a
  // named file lies and not whether it exists; the preset itself and those it refers to are read.
  // The preset that refers to itself is stopped by the limit on depth.
  const Case cases[] = {
      {"inside", kGood, "good.slangp", true, ""},
      {"missing", "", "missing.slangp", true, "': it does not exist"},
      {"a folder", "", "folder.slangp", true, "': it is a folder, not a preset file"},
      {"a pipe is never opened", "", "pipe.slangp", true, "': it is not a regular file"},
      {"too large to read", "", "large.slangp", true, "': it is larger than 1 MiB"},
      {"a pass up out of the folder", "shaders = 1\nshader0 = ../../etc/passwd\n", "up.slangp",
       true, "it names '../../etc/passwd', which lies outside its folder"},
      {"a sibling folder with the same start", "shader0 = ../shaders-old/x.slang\n",
       "sibling.slangp", true, "it names '../shaders-old/x.slang'"},
      {"an absolute pass", "shader0 = \"/etc/passwd\"\n", "absolute.slangp", true,
       "it names '/etc/passwd'"},
      {"a texture outside", "textures = Lut\nLut = \"../../lut.png\"\n", "texture.slangp", true,
       "it names '../../lut.png'"},
      {"a link out of the folder", "shader0 = up/outside.slangp\n", "link.slangp", true,
       "it names 'up/outside.slangp'"},
      {"a reference outside", "#reference \"../outside.slangp\"\n", "reference.slangp", true,
       "it names '../outside.slangp'"},
      {"a referenced preset naming a file outside", "#reference \"deep/next.slangp\"\n",
       "chain.slangp", true, "next.slangp': it names"},
      {"a preset referring to itself", "#reference \"self.slangp\"\n", "self.slangp", true,
       "more than 16 deep"},
      {"a value that is not a path", "textures = \"\"\nshader0_alias = ../x\nshaders = 3\n",
       "plain.slangp", true, ""},
      {"no folder limit: anything named", "shader0 = ../../etc/passwd\n", "free.slangp", false, ""},
      {"no folder limit: still a file", "", "folder.slangp", false, "it is a folder"},
  };
  // From shaders/deep two steps up lead to user/x.slang, just outside the limit. chain.slangp
  // names nothing wrong itself, so the error has to name next.slangp.
  Write(folder / "deep" / "next.slangp", "shader0 = ../../x.slang\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path preset = folder / c.preset;
    // An empty text leaves the path as prepared above: a folder, a pipe, a large file or nothing.
    if (!c.text.empty()) Write(preset, c.text);
    // Old text is put in first, so that success has to clear the error and not merely leave it
    // alone.
    std::string error = "left over";
    // An empty folder argument lifts the limit on where files may lie, but the preset still has to
    // be a regular file.
    const bool ok = CheckShaderPreset(preset.string(), c.limited ? folder.string() : "", error);
    if (*c.error == '\0') {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(error, "");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      // Searching backwards from position 0 can match only at the start, so this tests how the
      // message begins.
      EXPECT_EQ(error.rfind("cannot use the shader preset '", 0), 0u) << error;
    }
  }
}

TEST(ShaderPresetCheck, ARelativeFolderAndPresetAreCheckedAsAbsolute) {
  quorvalin::test::TempDir dir;
  const fs::path previous = fs::current_path();
  // The current folder belongs to the whole process. The checks below are EXPECT and not ASSERT,
  // so a failed one still reaches the line that puts it back.
  fs::current_path(dir.path());
  Write("shaders/a.slangp", "shader0 = pass.slang\n");
  // From shaders this leads to pass.slang one level above the limit, while the pass of a.slangp
  // stays in shaders. Both the preset and the limit are given relative to the current folder.
  Write("shaders/b.slangp", "shader0 = ../pass.slang\n");
  std::string error;
  EXPECT_TRUE(CheckShaderPreset("shaders/a.slangp", "shaders", error)) << error;
  EXPECT_FALSE(CheckShaderPreset("shaders/b.slangp", "shaders", error));
  // Put back before dir goes out of scope, so that the process is not left standing in a folder
  // that is being removed.
  fs::current_path(previous);
}

}  // namespace
}  // namespace port
