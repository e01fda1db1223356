# The web build's settings (cmake/emscripten-web.cmake is its toolchain file).

# Start-up reports its failures by exception, which Emscripten leaves out unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# vx_web_program(TARGET [KEEP_RUNTIME] [EXPORTS symbol...]): links TARGET as TARGET.js and
# TARGET.wasm for the page: loaded without running, started by the page's callMain once the media
# are in its file system, and drawing through WebGL 1 (OpenGL ES 2). It exits like a desktop
# program unless KEEP_RUNTIME, which keeps it callable after main has returned.
function(vx_web_program target)
    cmake_parse_arguments(W "KEEP_RUNTIME" "" "EXPORTS" ${ARGN})
    set(exports _main ${W_EXPORTS})
    list(JOIN exports "," exports)
    if(W_KEEP_RUNTIME)
        set(exit_runtime 0)
    else()
        set(exit_runtime 1)
    endif()
    # A response file, because the dollar signs of the library names do not survive the shell.
    # SDL's Web Audio output calls autoResumeAudioContext and dynCall without declaring them.
    set(options "${PROJECT_BINARY_DIR}/${target}-link.rsp")
    file(WRITE ${options} "\
-sENVIRONMENT=web
-sINVOKE_RUN=0
-sEXIT_RUNTIME=${exit_runtime}
-sALLOW_MEMORY_GROWTH=1
-sMIN_WEBGL_VERSION=1
-sMAX_WEBGL_VERSION=1
-sEXPORTED_FUNCTIONS=[${exports}]
-sEXPORTED_RUNTIME_METHODS=[callMain,FS]
-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=[\"$autoResumeAudioContext\",\"$dynCall\"]
")
    target_link_options(${target} PRIVATE "@${options}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${options})
endfunction()
