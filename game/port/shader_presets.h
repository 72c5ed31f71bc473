#pragma once
// Which shader preset the picture is drawn through: the --shader option, else the choice of
// the feature "display_shader" (a built-in preset in a shader folder, or the player's own
// beside the settings file), and the checks a preset passes before it is loaded.

#include <string>

namespace port {

struct ShaderPresetEntry {
  const char* choice;  // as the feature's menu shows it
  const char* preset;  // inside a shader folder; null for none and for the player's own
};
// Indexed by the value of "display_shader".
inline constexpr ShaderPresetEntry kShaderPresets[] = {
    {"Off", nullptr},
    {"CRT", "crt/crt-geom-mini.slangp"},
    {"CRT Lottes", "crt/crt-lottes.slangp"},
    {"CRT Royale", "crt/crt-royale.slangp"},
    {"CRT Guest", "crt/crt-guest-advanced-fast.slangp"},
    {"CRT Light", "crt/zfast-crt.slangp"},
    {"Scanlines, light", "scanlines/scanline-fract.slangp"},
    {"Scanlines, strong", "pixel-art-scaling/sharp-bilinear-scanlines.slangp"},
    {"Scanlines, OSSC", "scanlines/ossc.slangp"},
    {"Scanlines, dark", "scanlines/integer-scaling-scanlines.slangp"},
    {"xBRZ", "edge-smoothing/xbrz/xbrz-freescale-multipass.slangp"},
    {"ScaleFX", "edge-smoothing/scalefx/scalefx.slangp"},
    {"Your own", nullptr},
};
inline constexpr int kOwnShaderPreset = 12;

// What the choice depends on.
struct ShaderPresetSources {
  std::string option;                   // --shader
  int value = 0;                        // "display_shader"
  std::string settings;                 // --settings
  const char* shadersFolder = nullptr;  // QUORVALIN_SHADERS; null when unset
  std::string programFolder;            // the game program's folder
};

struct ShaderPresetChoice {
  std::string path;    // "" for none
  std::string folder;  // the folder the files it names must stay in; "" for no such limit
};

ShaderPresetChoice ChooseShaderPreset(const ShaderPresetSources& sources);

// True when the preset is a readable file and, with a folder, names no file outside it (its
// shader passes, textures and the presets it refers to, which are checked the same way).
// Otherwise false with a text naming the preset and the problem.
bool CheckShaderPreset(const std::string& preset, const std::string& folder, std::string& error);

}  // namespace port
