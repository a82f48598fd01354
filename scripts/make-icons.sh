#!/usr/bin/env bash
# Makes the five toolbar icons of the viewer (programs/viewer/app/images/*.png): 32x32 RGBA PNGs, each a black
# serif capital letter on a transparent background, drawn from DejaVuSerif (fonts-dejavu-extra) by a
# tiny Qt program. The PNGs are committed; run this again only to remake them.
set -euo pipefail
cd "$(dirname "$0")/.."
font=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
out=programs/viewer/app/images
[ -f "$font" ] || { echo "make-icons: $font missing (bash scripts/install-deps.sh --test)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/make_icons.cpp" <<'CPP'
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <cstdio>

// argv: font file, output folder, then pairs of letter and file name.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
  if (id < 0) {
    std::fprintf(stderr, "make-icons: cannot load font %s\n", argv[1]);
    return 1;
  }
  QFont font(QFontDatabase::applicationFontFamilies(id).at(0));
  font.setPixelSize(28);
  for (int i = 3; i + 1 < argc; i += 2) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromLatin1(argv[i]));
    painter.end();
    QString path = QString::fromLocal8Bit(argv[2]) + "/" + QString::fromLocal8Bit(argv[i + 1]);
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
CPP
g++ -std=c++17 -fPIC -O1 -o "$work/make_icons" "$work/make_icons.cpp" $(pkg-config --cflags --libs Qt5Gui)
QT_QPA_PLATFORM=offscreen "$work/make_icons" "$font" "$out" \
  T textureToggle.png B boneToggle.png N normalToggle.png W wireframeToggle.png S weightToggle.png
echo "make-icons: wrote $out/{textureToggle,boneToggle,normalToggle,wireframeToggle,weightToggle}.png"
