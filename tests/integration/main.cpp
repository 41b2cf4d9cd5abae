#include <QCoreApplication>

#include <gmock/gmock.h>

// The integration tests talk to real services through Qt, so a Qt application comes first.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
