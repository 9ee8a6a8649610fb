#!/usr/bin/env python3
"""Writes the hostile shapes for the XML check's benchmark into FOLDER.

gera_xml_hostil.py FOLDER: one file per shape, named for it:
  ns-aninhados.xml       1,000,000 nested elements, each declaring a namespace (about 25 MB)
  atributos.xml          one element with 400,000 attributes (about 4.3 MB)
  aninhados.xml          10,000,000 nested elements (70 MB)
  aninhados-60mb.xml     8,500,000 nested elements (59.5 MB, under the size bound)
  limites-cheios.xml     about 60 MB of elements each at the check's bounds: 256 attributes
                         named with a prefix declared 64 declarations up the scope
  profundidade-cheia.xml about 60 MB of branches 256 levels deep under one root
"""
import os
import sys

pasta = sys.argv[1]
os.makedirs(pasta, exist_ok=True)


def escreve(nome, pedacos):
    with open(os.path.join(pasta, nome), "w") as f:
        for p in pedacos:
            f.write(p)


def ns_aninhados(n=1_000_000):
    yield "".join(f'<e xmlns:p{i % 100}="urn:{i}">' for i in range(n))
    yield "</e>" * n


def atributos(n=400_000):
    yield "<a" + "".join(f' a{i}="1"' for i in range(n)) + "/>"


def aninhados(n=10_000_000):
    yield "<a>" * n
    yield "</a>" * n


def limites_cheios(alvo=60 * 1024 * 1024):
    # Two levels of 32 declarations each: 64 in scope; "q" is the first, the farthest.
    yield "<r " + " ".join(f'xmlns:{"q" if i == 0 else "n" + str(i)}="urn:{i}"' for i in range(32)) + ">"
    yield "<s " + " ".join(f'xmlns:m{i}="urn:m{i}"' for i in range(32)) + ">"
    elemento = "<q:e " + " ".join(f'q:a{i}=""' for i in range(256)) + "/>\n"
    yield elemento * (alvo // len(elemento))
    yield "</s></r>"


def profundidade_cheia(alvo=60 * 1024 * 1024):
    galho = "<a>" * 255 + "</a>" * 255
    yield "<r>" + galho * (alvo // len(galho)) + "</r>"


escreve("ns-aninhados.xml", ns_aninhados())
escreve("atributos.xml", atributos())
escreve("aninhados.xml", aninhados())
escreve("aninhados-60mb.xml", aninhados(8_500_000))
escreve("limites-cheios.xml", limites_cheios())
escreve("profundidade-cheia.xml", profundidade_cheia())
