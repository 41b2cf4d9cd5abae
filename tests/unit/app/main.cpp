/*
 * Hands the arguments to the shared offscreen test runner and returns its result.
 */
#include "OffscreenTestMain.h"

int main(int argc, char** argv)
{
    return ampette::test::runOffscreenWidgetTests(argc, argv);
}
