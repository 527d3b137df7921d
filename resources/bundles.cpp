// The program's two resource bundles: the resource compiler writes them as
// binary bundles, and the assembler takes them in as read-only data, which
// is far quicker to build than compiling them as C++ arrays. They are
// registered before main runs, so that the toolkit finds its configuration
// when the application object is created, and unregistered at exit.
#include <QResource>

#ifndef PELORIN_BUNDLE_FILE
#error "PELORIN_BUNDLE_FILE names the compiled program bundle"
#endif
#ifndef PELORIN_QTCONF_FILE
#error "PELORIN_QTCONF_FILE names the compiled toolkit configuration bundle"
#endif

#define PELORIN_EMBED(symbol, file)                                                              \
    asm(".pushsection .rodata\n"                                                                 \
        ".balign 16\n"                                                                           \
        ".globl " #symbol "\n"                                                                   \
        ".hidden " #symbol "\n"                                                                  \
        ".type " #symbol ", @object\n" #symbol ":\n"                                             \
        ".incbin \"" file "\"\n"                                                                 \
        ".byte 0\n"                                                                              \
        ".popsection\n")

PELORIN_EMBED(pelorin_program_bundle, PELORIN_BUNDLE_FILE);
PELORIN_EMBED(pelorin_qtconf_bundle, PELORIN_QTCONF_FILE);

extern "C" const unsigned char pelorin_program_bundle[];
extern "C" const unsigned char pelorin_qtconf_bundle[];

namespace {

struct BundleRegistration {
    BundleRegistration()
    {
        QResource::registerResource(pelorin_qtconf_bundle);
        QResource::registerResource(pelorin_program_bundle);
    }
    ~BundleRegistration()
    {
        QResource::unregisterResource(pelorin_program_bundle);
        QResource::unregisterResource(pelorin_qtconf_bundle);
    }
};

const BundleRegistration registration;

}  // namespace
