# Common compile options for every target of the project.
add_library(ink_options INTERFACE)
target_compile_options(ink_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
-Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)
if(INK_WERROR)
  target_compile_options(ink_options INTERFACE -Werror)
endif()
if(INK_SANITIZE)
  target_compile_options(ink_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(ink_options INTERFACE -fsanitize=address,undefined)
endif()
