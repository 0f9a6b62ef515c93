# Sanitizer trees: flags apply to everything built in the tree. Line tables (-g1) are all a
# sanitizer report needs, and they compile about a third faster than full debug information.
if(LUMI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g1 -O1)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g1 -O1)
  add_link_options(-fsanitize=thread)
elseif(NOT LUMI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMI_SANITIZE must be empty, address or thread")
endif()

# The clang fuzzing tree instruments every library for coverage; targets add -fsanitize=fuzzer.
# An undefined-behaviour report ends the run as a crash does, so a fuzz run fails on it.
if(LUMI_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  # Fuzzing wants speed: a Debug fuzzing tree is still optimised a little.
  add_compile_options($<$<CONFIG:Debug>:-O1>)
  add_link_options(-fsanitize=address,undefined)
endif()
