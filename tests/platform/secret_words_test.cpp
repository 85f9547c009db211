// Password masking of server command lines.
#include <gtest/gtest.h>

#include "common/text/secret_words.h"

TEST(MaskSecrets, HidesPasswordValuesOnly)
{
    const struct { const char* line; const char* want; } cases[] = {
        {"ioq3ded +rcon_password secret +map q3dm1", "ioq3ded +rcon_password ******** +map q3dm1"},
        {"srcds -rcon_password secret -port 1", "srcds -rcon_password ******** -port 1"},
        {"+set rcon_password secret +set g_password x", "+set rcon_password ******** +set g_password ********"},
        {"+seta sv_password \"two words\" +map a", "+seta sv_password ******** +map a"},
        {"+password pw", "+password ********"},
        {"RCON_PASSWORD Secret", "RCON_PASSWORD ********"},
        {"-sv_password=pw -port 1", "-sv_password=******** -port 1"},
        {"ucc server DM-Deck?game=x?AdminPassword=pw?Port=1", "ucc server DM-Deck?game=x?AdminPassword=********?Port=1"},
        {"+sv_password +map a", "+sv_password +map a"},  // no value: the next word is a command
        {"+rcon_password", "+rcon_password"},
        {"+set sv_hostname password", "+set sv_hostname password"},
        {"zelt -port 27015 +maxplayers 8", "zelt -port 27015 +maxplayers 8"},
        {"server -pw secret -port 1", "server -pw ******** -port 1"},
        {"server -PWD secret -pass x", "server -PWD ******** -pass ********"},
        {"server -pwr 3 +map pwn", "server -pwr 3 +map pwn"},
        {"Command run: a -pw x\r\n \rLast events:\r\n", "Command run: a -pw ********\r\n \rLast events:\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(maskSecrets(QString::fromUtf8(c.line)), QString::fromUtf8(c.want));
        EXPECT_EQ(maskSecrets(maskSecrets(QString::fromUtf8(c.line))), QString::fromUtf8(c.want));
    }
}
