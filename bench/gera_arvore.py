#!/usr/bin/env python3
"""Generates a tree of realistic fiscal XML files for the folder-pass benchmark.

gera_arvore.py TREE [N] [SEED] [MIN_KB-MAX_KB]: N files (default 20000), of 4-20 KB each
unless told otherwise, in folders by kind and month as an ERP keeps them. Prints one line
per folder: its settings key and path. Every file is well-formed, has distinct content and
passes its kind's name filter.
"""
import base64
import os
import random
import sys

# (settings key, folder, share of the files, name suffix, document builder)
PASTAS = [
    ("nfenfce_upload_xml_1", "nfe", 0.35, "-procNFe.xml", "nfe"),
    ("nfenfce_upload_xml_2", "nfce", 0.30, "-procNFe.xml", "nfce"),
    ("cte_upload_xml", "cte", 0.075, "-procCTe.xml", "cte"),
    ("events_upload_nfenfce_xml_1", "eventos", 0.075, "-procEventoNFe.xml", "evento"),
    ("nfse_upload_xml", "nfse", 0.10, ".xml", "nfse"),
    ("status_upload_xml", "status", 0.10, "-sit.xml", "sit"),
]

PRODUTOS = ["PAO FRANCES KG", "LEITE INTEGRAL 1L", "CAFE TORRADO 500G", "ARROZ TIPO 1 5KG",
            "FEIJAO CARIOCA 1KG", "OLEO DE SOJA 900ML", "ACUCAR CRISTAL 5KG", "DETERGENTE 500ML"]


def chave(rng, modelo, numero):
    corpo = "35" + "2407" + "12345678000190" + modelo + "001" + f"{numero:09d}" + "1" + f"{rng.randrange(10**8):08d}"
    return corpo + str(rng.randrange(10))


def assinatura(rng):
    cert = base64.b64encode(rng.randbytes(900)).decode()
    valor = base64.b64encode(rng.randbytes(256)).decode()
    digest = base64.b64encode(rng.randbytes(20)).decode()
    return ('<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>'
            '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
            '<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>'
            '<Reference URI=""><Transforms><Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
            '</Transforms><DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/>'
            f'<DigestValue>{digest}</DigestValue></Reference></SignedInfo><SignatureValue>{valor}</SignatureValue>'
            f'<KeyInfo><X509Data><X509Certificate>{cert}</X509Certificate></X509Data></KeyInfo></Signature>')


def item(rng, n):
    p = rng.choice(PRODUTOS)
    q = rng.randrange(1, 50)
    v = rng.randrange(100, 5000) / 100
    return (f'<det nItem="{n}"><prod><cProd>{rng.randrange(10**6)}</cProd><cEAN>789{rng.randrange(10**10):010d}</cEAN>'
            f'<xProd>{p}</xProd><NCM>19052090</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>{q}.0000</qCom>'
            f'<vUnCom>{v:.2f}</vUnCom><vProd>{q * v:.2f}</vProd><indTot>1</indTot></prod><imposto><ICMS><ICMS00>'
            f'<orig>0</orig><CST>00</CST><vBC>{q * v:.2f}</vBC><pICMS>18.00</pICMS><vICMS>{q * v * 0.18:.2f}</vICMS>'
            f'</ICMS00></ICMS><PIS><PISAliq><CST>01</CST><vPIS>{q * v * 0.0165:.2f}</vPIS></PISAliq></PIS></imposto></det>')


def documento(rng, tipo, numero, alvo):
    k = chave(rng, {"nfce": "65", "cte": "57"}.get(tipo, "55"), numero)
    if tipo in ("nfe", "nfce"):
        cab = ('<?xml version="1.0" encoding="UTF-8"?><nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00">'
               f'<NFe><infNFe Id="NFe{k}" versao="4.00"><ide><cUF>35</cUF><nNF>{numero}</nNF>'
               '<dhEmi>2024-07-15T10:21:33-03:00</dhEmi></ide><emit><CNPJ>12345678000190</CNPJ>'
               '<xNome>Padaria P\u00e3o Quente Ltda</xNome></emit>')
        fim = (f'<total><ICMSTot><vNF>{rng.randrange(10**5) / 100:.2f}</vNF></ICMSTot></total></infNFe>'
               + assinatura(rng) + f'</NFe><protNFe versao="4.00"><infProt><chNFe>{k}</chNFe><cStat>100</cStat>'
               '<xMotivo>Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>')
        corpo, n = [], 1
        while len(cab) + len(fim) + sum(map(len, corpo)) < alvo:
            corpo.append(item(rng, n))
            n += 1
        return k, cab + "".join(corpo) + fim
    raiz = {"cte": "cteProc", "evento": "procEventoNFe", "nfse": "CompNfse", "sit": "retConsSitNFe"}[tipo]
    ns = "http://www.abrasf.org.br/nfse.xsd" if tipo == "nfse" else "http://www.portalfiscal.inf.br/nfe"
    cab = f'<?xml version="1.0" encoding="UTF-8"?><{raiz} xmlns="{ns}" versao="1.00"><inf Id="ID{k}"><numero>{numero}</numero>'
    fim = "</inf>" + assinatura(rng) + f"</{raiz}>"
    corpo = []
    while len(cab) + len(fim) + sum(map(len, corpo)) < alvo:
        corpo.append(f'<obs seq="{len(corpo)}">Servi\u00e7o prestado conforme contrato {rng.randrange(10**6)} '
                     f'- parcela {rng.randrange(1, 13)} de 12</obs>')
    return k, cab + "".join(corpo) + fim


def main():
    raiz = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 20240715)
    menor, maior = 4096, 19800
    if len(sys.argv) > 4:
        a, b = sys.argv[4].split("-")
        menor, maior = int(a) * 1024, int(b) * 1024
    feitos = 0
    for i, (chave_cfg, pasta, parte, sufixo, tipo) in enumerate(PASTAS):
        n = total - feitos if i == len(PASTAS) - 1 else int(total * parte)
        for j in range(n):
            mes = f"2024-{1 + j % 12:02d}"
            alvo = rng.randrange(menor, maior)  # the last element may go a little past
            k, texto = documento(rng, tipo, feitos + j + 1, alvo)
            sub = os.path.join(raiz, pasta, mes)
            os.makedirs(sub, exist_ok=True)
            with open(os.path.join(sub, k + sufixo), "w", encoding="utf-8") as f:
                f.write(texto)
        feitos += n
        print(f"{chave_cfg} {os.path.join(raiz, pasta)}")


if __name__ == "__main__":
    main()
