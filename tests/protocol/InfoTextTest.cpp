/*
 * Pins the status text in both directions: what formatInfoText writes and what readInfoText
 * recovers. Nine numbers stand in a fixed order, followed by a message that the reader takes up to
 * the first line break. The reader stores fields as it goes and stops at the first bad one.
 */
#include "protocol/InfoText.hpp"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

const char* const kReady = "Tres propuestas listas. Compara con Original. ";

} // namespace

TEST(InfoText, NineNumbersThenTheMessage)
{
    EXPECT_EQ(formatInfoText(3, false, 12, 0.0f, 9.0f, 1.0f, 120.0f, 0.0f, 1.0f, kReady),
              std::string("3 0 12 0 9 1 120 0 1 ") + kReady);
    // A third is written with six significant digits, and 97.5 without padding zeros.
    EXPECT_EQ(formatInfoText(-1, true, 0, 1.0f / 3.0f, 0.0f, 0.0f, 97.5f, 1.0f, 0.0f, ""),
              "-1 1 0 0.333333 0 0 97.5 1 0 ");
}

TEST(InfoText, EditorReadsFieldsAndStatusLine)
{
    InfoTextFields fields;
    ASSERT_TRUE(readInfoText(formatInfoText(3, false, 12, 0.5f, 9.0f, 1.0f, 120.0f, 0.0f, 1.0f, kReady), fields));
    EXPECT_EQ(fields.statusCode, 3);
    EXPECT_EQ(fields.settingsDirty, 0);
    EXPECT_EQ(fields.noteCount, 12u);
    EXPECT_EQ(fields.position, 0.5f);
    EXPECT_EQ(fields.key, 9.0f);
    EXPECT_EQ(fields.scale, 1.0f);
    EXPECT_EQ(fields.tempo, 120.0f);
    EXPECT_EQ(fields.record, 0.0f);
    EXPECT_EQ(fields.play, 1.0f);
    EXPECT_EQ(fields.statusLine, std::string(" ") + kReady); // the separating space stays

    ASSERT_TRUE(readInfoText("6 1 0 0 0 0 100 0 0 Primera linea.\nSegunda linea.", fields));
    EXPECT_EQ(fields.statusLine, " Primera linea.");
    // The message may be missing altogether: nine numbers are enough for success.
    ASSERT_TRUE(readInfoText("0 0 0 0 0 0 100 0 0", fields));
    EXPECT_EQ(fields.statusLine, "");
}

TEST(InfoText, MalformedTextLeavesUnreadFieldsAlone)
{
    InfoTextFields fields;
    fields.key = 7.0f;
    fields.play = 1.0f;
    fields.statusLine = " Antes.";
    // Reading stops at "x". The four values before it are stored, and the valid numbers after it
    // are not.
    EXPECT_FALSE(readInfoText("6 1 5 0.25 x 1 120 0 0 Otro.", fields));
    EXPECT_EQ(fields.statusCode, 6);
    EXPECT_EQ(fields.settingsDirty, 1);
    EXPECT_EQ(fields.noteCount, 5u);
    EXPECT_EQ(fields.position, 0.25f);
    EXPECT_EQ(fields.key, 7.0f);
    EXPECT_EQ(fields.play, 1.0f);
    EXPECT_EQ(fields.statusLine, " Antes.");

    EXPECT_FALSE(readInfoText("", fields));
    EXPECT_FALSE(readInfoText("2 0 -3", fields)) << "a note count is never negative";
    EXPECT_EQ(fields.statusCode, 2);
    // Still the 5 from the first text: "-3" was refused, although the 2 before it was stored.
    EXPECT_EQ(fields.noteCount, 5u);
}
