# Writes a C++ source holding one shader's SPIR-V bytes and Metal text:
# cmake -DNAME=... -DSPIRV=... -DMSL=... -DOUT=... -P embed.cmake
file(READ ${SPIRV} bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(READ ${MSL} text)
file(WRITE ${OUT}
  "// Generated from ${NAME}'s source by the build; not to be edited.\n"
  "#include \"game/video/gpu_shaders.h\"\n"
  "namespace quorvalin::video::shaders {\n"
  "static const unsigned char kBytes[] = {${bytes}};\n"
  "const ShaderCode k${NAME} = {kBytes, sizeof kBytes, R\"msl_source(${text})msl_source\"};\n"
  "}  // namespace quorvalin::video::shaders\n")
