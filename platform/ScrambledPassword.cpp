#include "ScrambledPassword.h"

#include <QByteArray>

namespace {

// Each byte is XORed with the byte before it in the input of the pass; the first with the seed.
void chainEncode(QByteArray &bytes, char seed)
{
    char key = seed;
    for (char &c : bytes) {
        const char plain = c;
        c = char(plain ^ key);
        key = plain;
    }
}

void chainDecode(QByteArray &bytes, char seed)
{
    char key = seed;
    for (char &c : bytes) {
        c = char(c ^ key);
        key = c;
    }
}

}

namespace ScrambledPassword {

QString encode(const QString &password)
{
    QByteArray bytes = password.toUtf8();
    chainEncode(bytes, firstSeed);
    bytes = bytes.toHex().toBase64();
    chainEncode(bytes, secondSeed);
    // Sized: the text may hold the character of code zero.
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QString decode(const QString &scrambled)
{
    QByteArray bytes = scrambled.toUtf8();
    chainDecode(bytes, secondSeed);
    bytes = QByteArray::fromHex(QByteArray::fromBase64(bytes));
    chainDecode(bytes, firstSeed);
    return QString::fromUtf8(bytes);
}

}
