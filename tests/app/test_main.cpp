#include <lucen/app/error_display.h>

int RunCatalogueTreeTests(int argc, char** argv);
int RunMainWindowTests(int argc, char** argv);

// The tests run under the program's own application object and title, so the error display
// behaves as it does in the program.
int main(int argc, char** argv) {
    lucen::app::Application application(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    int failures = 0;
    failures += RunCatalogueTreeTests(argc, argv);
    failures += RunMainWindowTests(argc, argv);
    return failures;
}
