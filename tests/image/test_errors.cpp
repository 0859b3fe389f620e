/*
 * Checks the error classes of the image code: the text they build, the types they can be caught
 * as, and the lifetime of what they throw. An error is built as a temporary and raise() throws a
 * pointer, so the handlers catch pointers and none of them deletes what it caught. The pointer
 * leads to one instance per class, which a later raise of that class fills again. The last tests
 * cover the calls inherited from CException and the cutting of long messages.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "G_Image.h"
#include "G_ImageException.h"

namespace {

// Runs raise and tells whether a handler for Catch* takes what it throws. A pointer of an
// unrelated type falls to the catch-all and gives false, as does a raise that throws nothing. With
// Catch = void the handler takes a pointer to any object type.
template <typename Catch, typename Raise> bool caughtAs(Raise raise)
{
    try {
        raise();
    } catch (Catch*) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

void raiseTga()
{
    G_ImageLoaderException_TGADecode("Unsupported format").raise();
}
void raiseUnknown()
{
    G_ImageException_UnknownImageFormat("photo.bmp").raise();
}
void raiseAllocation()
{
    R_MemoryException_Allocation().raise();
}

} // namespace

TEST(Errors, MessagesFollowTheirFormats)
{
    struct Case {
        // A std::string, so the text is copied while the temporary error in the initializer still
        // exists, and the comparison below is by content.
        std::string message;
        char const* expected;
    } const cases[] = {
        {R_MemoryException_Allocation().getErrorMessage(), "Out of system memory resources"},
        {G_ImageException_UnknownImageFormat("photo.bmp").getErrorMessage(), "Unknown Image format \"photo.bmp\""},
        {G_ImageLoaderException_DDSDecode("Not a valid DDS file").getErrorMessage(),
            "Failed to decode DDS image: \"Not a valid DDS file\""},
        {G_ImageLoaderException_JPGDecode().getErrorMessage(), "Failed to decode JPG image"},
        {G_ImageLoaderException_JPGDecode("Empty input file").getErrorMessage(),
            "Failed to decode JPG image: \"Empty input file\""},
        {G_ImageLoaderException_PCXDecode("Header error").getErrorMessage(),
            "Failed to decode PCX image: \"Header error\""},
        {G_ImageLoaderException_SCXDecode().getErrorMessage(), "Failed to decode SCX image"},
        {G_ImageLoaderException_TGADecode("Unsupported format").getErrorMessage(),
            "Failed to decode TGA image: \"Unsupported format\""},
        {G_ImageLoaderException_PNGDecode("Not a PNG file").getErrorMessage(),
            "Failed to decode PNG image: \"Not a PNG file\""},
        // The argument-free forms of the detail classes set no message.
        {G_ImageLoaderException_TGADecode().getErrorMessage(), ""},
        {G_ImageLoaderException_PNGDecode().getErrorMessage(), ""},
        {G_ImageException_UnknownImageFormat().getErrorMessage(), ""},
    };
    for (Case const& k : cases)
        EXPECT_EQ(k.message, k.expected);
}

TEST(Errors, EachErrorIsCaughtThroughEveryBase)
{
    EXPECT_TRUE(caughtAs<G_ImageLoaderException_TGADecode>(raiseTga));
    EXPECT_TRUE(caughtAs<G_ImageLoaderException>(raiseTga));
    EXPECT_TRUE(caughtAs<G_ImageException>(raiseTga));
    EXPECT_TRUE(caughtAs<R_Exception>(raiseTga));
    EXPECT_TRUE(caughtAs<CException>(raiseTga));
    EXPECT_TRUE(caughtAs<CObject>(raiseTga));
    EXPECT_TRUE(caughtAs<void>(raiseTga));

    // An unknown format is an image error but not a loader error, so a handler for loader errors
    // alone lets it pass.
    EXPECT_TRUE(caughtAs<G_ImageException>(raiseUnknown));
    EXPECT_FALSE(caughtAs<G_ImageLoaderException>(raiseUnknown));

    EXPECT_TRUE(caughtAs<R_MemoryException>(raiseAllocation));
    EXPECT_TRUE(caughtAs<R_Exception>(raiseAllocation));
    EXPECT_TRUE(caughtAs<CObject>(raiseAllocation));
    EXPECT_FALSE(caughtAs<G_ImageException>(raiseAllocation));
}

TEST(Errors, OneInstancePerClassHoldsTheLatestMessage)
{
    // Kept beyond the handler on purpose: the instance must stay readable after the catch block
    // ends.
    G_ImageLoaderException_PCXDecode* first = nullptr;
    try {
        G_ImageLoaderException_PCXDecode("Header error").raise();
    } catch (G_ImageLoaderException_PCXDecode* error) {
        first = error;
    }
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->getErrorMessage(), "Failed to decode PCX image: \"Header error\"");

    try {
        G_ImageLoaderException_PCXDecode("Image width <= 0").raise();
    } catch (G_ImageLoaderException_PCXDecode* error) {
        EXPECT_EQ(error, first);
    }
    // Read through the old pointer, which now shows the second message; a caller that needs the
    // earlier text must copy it before the next raise.
    EXPECT_STREQ(first->getErrorMessage(), "Failed to decode PCX image: \"Image width <= 0\"");

    // Another class has its own instance.
    try {
        G_ImageLoaderException_TGADecode("x").raise();
    } catch (R_Exception* error) {
        EXPECT_NE(static_cast<void*>(error), static_cast<void*>(first));
    }
    EXPECT_STREQ(first->getErrorMessage(), "Failed to decode PCX image: \"Image width <= 0\"");
}

TEST(Errors, InheritedOperations)
{
    try {
        G_ImageException_UnknownImageFormat("photo.bmp").raise();
    } catch (CException* error) {
        // The object reports the class of its base R_Exception, so the runtime class can't tell
        // these errors apart; the catch type can.
        EXPECT_EQ(error->GetRuntimeClass(), &R_Exception::classR_Exception);
        EXPECT_TRUE(error->IsKindOf(&CObject::classCObject));

        char buffer[64];
        // Starts at a value other than 0, so the check below proves that the call wrote it.
        unsigned help = 7;
        EXPECT_EQ(error->GetErrorMessage(buffer, sizeof buffer, &help), 1);
        EXPECT_STREQ(buffer, "Unknown Image format \"photo.bmp\"");
        EXPECT_EQ(help, 0u);

        // Cut to the buffer and terminated.
        char small[8];
        // Filled with x so that a missing terminator would show: 8 bytes hold the 7 letters of
        // "Unknown" and the zero.
        std::memset(small, 'x', sizeof small);
        error->GetErrorMessage(small, sizeof small, nullptr);
        EXPECT_STREQ(small, "Unknown");
    }
}

TEST(Errors, LongMessagesAreCut)
{
    // The full text would be 22 + 5000 + 1 = 5023 characters, so MESSAGE_CAPACITY must not exceed
    // that for the cut to be tested.
    std::string name(5000, 'n');
    G_ImageException_UnknownImageFormat error(name.c_str());
    std::string message = error.getErrorMessage();
    EXPECT_EQ(message.size(), static_cast<std::size_t>(R_Exception::MESSAGE_CAPACITY - 1));
    // Searching backwards from position 0 can match only at the start, so the cut must drop the
    // tail.
    EXPECT_EQ(message.rfind("Unknown Image format \"nnn", 0), 0u);
}
