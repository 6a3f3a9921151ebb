prefix=${pcfiledir}/../..
libdir=${prefix}/lib
includedir=${prefix}/include

Name: Gumbo
Description: A fully-compliant HTML5 parser.
Version: @PROJECT_VERSION@
Libs: -L${libdir} -lgumbo
Cflags: -I${includedir}
