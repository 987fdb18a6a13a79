#!/usr/bin/env python3
"""Writes the fixture pages of the tests and benchmarks into OUTDIR.

Deterministic: the same OUTDIR contents on every run and every machine.

  page/   one realistic French article of about 50 KB (article.html) with
          headings, 68 links, images (one without alternative text),
          a table, three JSON-LD blocks, canonical, Open Graph, an FAQ and a
          sources section; robots.txt, sitemap.xml, llms.txt, the images and a
          style sheet. Meant to be served at http://127.0.0.1:8765/.
  site/   200 interlinked pages (home, 3 section indexes, 120 blog posts,
          50 docs, 24 products, about, contact; about 6-7 KB each) with five
          broken links, one missing image, one PDF, query/fragment/case and
          trailing-slash variants of links, robots.txt, sitemap.xml, llms.txt.
          Meant to be served at http://127.0.0.1:8766/.
  blogs/  the 120 blog posts again, flat, as blog-001.html ... blog-120.html
          (input of a citability batch).

Usage: fixture_pages.py OUTDIR
Exits with a non-zero status when it cannot write every file.
"""
import json
import os
import random
import sys

PAGE_ORIGIN = "http://127.0.0.1:8765"
SITE_ORIGIN = "http://127.0.0.1:8766"

NOUNS = """
audit site page contenu moteur recherche réponse modèle donnée lien titre balise
description structure schéma article auteur source date version produit prix
client équipe projet outil rapport analyse score performance qualité visibilité
citation fiabilité exemple méthode règle vérification mesure indicateur résultat
objectif utilisateur navigateur serveur fichier robot plan index requête contrôle
sécurité chemin adresse domaine origine redirection statut erreur temps
chargement image texte paragraphe section question lecteur public mise suivi
historique comparaison écart mission correction preuve document référence guide
tutoriel pratique conseil étape phase niveau
""".split()
LINKS = "le la les un une des du de et en pour avec sur dans par au aux que qui est sont".split()
ENDINGS = [".", ".", ".", ".", " ?", " !"]


class Text:
    """Pseudo-French sentences from a seeded generator."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def words(self, n):
        out = []
        for i in range(n):
            out.append(self.rng.choice(LINKS if i % 3 == 1 else NOUNS))
        return out

    def sentence(self, lo=10, hi=24):
        s = " ".join(self.words(self.rng.randint(lo, hi)))
        return s[0].upper() + s[1:] + self.rng.choice(ENDINGS)

    def phrase(self, lo, hi):
        """A sentence without its final mark, for titles and headings."""
        s = " ".join(self.words(self.rng.randint(lo, hi)))
        return s[0].upper() + s[1:]

    def paragraph(self, lo=3, hi=6):
        return " ".join(self.sentence() for _ in range(self.rng.randint(lo, hi)))


class Out:
    def __init__(self, root):
        self.root = root

    def put(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        return len(text.encode("utf-8"))


def svg(fill, caption):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="640" height="360">'
            f'<rect width="640" height="360" fill="{fill}"/>'
            f'<text x="24" y="64" font-size="32">{caption}</text></svg>\n')


def robots_txt(origin):
    return ("# robots.txt des pages de test\n"
            "User-agent: *\n"
            "Allow: /\n"
            "Disallow: /admin/\n"
            "\n"
            "User-agent: GPTBot\n"
            "Disallow: /prive/\n"
            "\n"
            "User-agent: CCBot\n"
            "Disallow: /\n"
            "\n"
            f"Sitemap: {origin}/sitemap.xml\n")


def sitemap_xml(urls):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">']
    lines += [f"  <url><loc>{u}</loc><lastmod>2026-09-01</lastmod></url>" for u in urls]
    lines.append("</urlset>")
    return "\n".join(lines) + "\n"


def json_ld(value):
    return f'<script type="application/ld+json">{json.dumps(value, ensure_ascii=False)}</script>'


STYLE = "body{font:16px/1.5 sans-serif;max-width:46rem;margin:auto}img{max-width:100%;height:auto}\n"


# ------------------------------------------------------------------ article

# The parts of the article with three subheadings instead of two: with them
# the article holds exactly 68 links.
LONG_PARTS = (4, 9, 13)

def write_article(out):
    t = Text(20260814)
    url = f"{PAGE_ORIGIN}/article.html"
    title = "Audit GEO : rendre un site citable par les moteurs IA"
    desc = ("Méthode pas à pas pour vérifier robots.txt, llms.txt, JSON-LD et la structure "
            "d'un article afin qu'il soit lu et cité par les moteurs de réponse.")[:155]

    toc, sections = [], []
    figure = 0
    for i in range(1, 16):
        heading = f"{i}. {t.phrase(4, 7)}"
        anchor = f"partie-{i}"
        toc.append(f'<li><a href="#{anchor}">{heading}</a></li>')
        part = [f'<h2 id="{anchor}">{heading}</h2>']
        for j in range(1, (3 if i in LONG_PARTS else 2) + 1):
            part.append(f"<h3>{t.phrase(4, 8)}</h3>")
            part.append(f"<p>{t.paragraph()}</p>")
            part.append(f'<p>{t.paragraph()} Voir aussi <a href="/guides/guide-{i}-{j}.html">'
                        f"le guide {i}.{j}</a>.</p>")
        if i % 3 == 0:
            figure += 1
            alt = "" if figure == 4 else f"Schéma {figure} : {t.phrase(4, 5)}"
            part.append(f'<figure><img src="/img/fig{figure}.svg" alt="{alt}" width="640" height="360" '
                        f'loading="lazy"><figcaption>Figure {figure}</figcaption></figure>')
        if i == 5:
            rows = "".join(f"<tr><td>{t.rng.choice(NOUNS)}</td><td>{t.rng.randint(1, 100)}</td>"
                           f"<td>{t.rng.choice(NOUNS)}</td></tr>" for _ in range(12))
            part.append("<table><thead><tr><th>Signal</th><th>Poids</th><th>Remarque</th></tr></thead>"
                        f"<tbody>{rows}</tbody></table>")
        if i == 8:
            part.append("<ul>" + "".join(f"<li>{t.sentence(8, 8)}</li>" for _ in range(8)) + "</ul>")
        sections.append("\n".join(part))

    questions = [t.phrase(8, 8) + " ?" for _ in range(5)]
    faq = "\n".join(f"<h3>{q}</h3><p>{t.paragraph(2, 2)}</p>" for q in questions)
    blocks = [
        {"@context": "https://schema.org", "@type": "BlogPosting", "headline": title, "description": desc,
         "datePublished": "2026-08-14", "dateModified": "2026-09-02",
         "author": {"@type": "Person", "name": "Camille Martin", "url": f"{PAGE_ORIGIN}/auteur/camille.html"},
         "publisher": {"@type": "Organization", "name": "Exemple Média",
                       "logo": {"@type": "ImageObject", "url": f"{PAGE_ORIGIN}/img/logo.svg"}},
         "image": f"{PAGE_ORIGIN}/img/fig1.svg", "mainEntityOfPage": url, "inLanguage": "fr-FR"},
        {"@context": "https://schema.org", "@type": "BreadcrumbList", "itemListElement": [
            {"@type": "ListItem", "position": 1, "name": "Accueil", "item": f"{PAGE_ORIGIN}/"},
            {"@type": "ListItem", "position": 2, "name": "Blog", "item": f"{PAGE_ORIGIN}/blog/"},
            {"@type": "ListItem", "position": 3, "name": title, "item": url}]},
        {"@context": "https://schema.org", "@type": "FAQPage", "mainEntity": [
            {"@type": "Question", "name": q,
             "acceptedAnswer": {"@type": "Answer", "text": t.sentence(15, 15)}} for q in questions]},
    ]
    menu = " ".join(f'<a href="/{p}.html">{p.capitalize()}</a>'
                    for p in ("blog", "guides", "outils", "tarifs", "contact"))
    footer = " ".join(f'<a href="/{p}.html">{p}</a>'
                      for p in ("mentions-legales", "confidentialite", "plan-du-site", "presse"))
    takeaways = "".join(f"<li>{t.sentence(12, 12)}</li>" for _ in range(4))
    nl = "\n"
    html = f"""<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<meta name="description" content="{desc}">
<link rel="canonical" href="{url}">
<link rel="alternate" hreflang="fr" href="{url}">
<link rel="alternate" hreflang="en" href="{PAGE_ORIGIN}/en/article.html">
<meta property="og:title" content="{title}">
<meta property="og:description" content="{desc}">
<meta property="og:image" content="{PAGE_ORIGIN}/img/fig1.svg">
<meta property="og:site_name" content="Exemple Média">
<meta name="twitter:card" content="summary_large_image">
<link rel="author" href="/auteur/camille.html">
<link rel="stylesheet" href="/style.css">
{nl.join(json_ld(b) for b in blocks)}
</head>
<body>
<header><a href="/" class="logo"><img src="/img/logo.svg" alt="Exemple Média" width="120" height="40"></a><nav>{menu}</nav></header>
<nav aria-label="fil d'Ariane"><a href="/">Accueil</a> › <a href="/blog/">Blog</a> › <span>Audit GEO</span></nav>
<main><article>
<h1>{title}</h1>
<p class="author-byline">Par <a rel="author" href="/auteur/camille.html">Camille Martin</a> — publié le <time datetime="2026-08-14">14 août 2026</time>, mis à jour le <time datetime="2026-09-02">2 septembre 2026</time></p>
<aside class="tldr"><h2>À retenir</h2><ul>{takeaways}</ul></aside>
<nav class="toc"><h2>Sommaire</h2><ol>{"".join(toc)}</ol></nav>
{nl.join(sections)}
<section id="faq"><h2>Questions fréquentes</h2>
{faq}
</section>
<section data-quelvian-sources><h2>Sources et lectures</h2><ul>
<li><a href="https://example.org/etude-2026">Étude 2026 sur les moteurs de réponse</a></li>
<li><a href="https://example.net/robots-regles">Règles de robots.txt</a></li>
<li><a href="https://example.com/schema-guide">Guide schema.org</a></li>
<li><a href="/blog/">Tous les articles</a></li>
<li><a href="#">Haut de page</a></li>
<li><a href="javascript:void(0)">cliquez ici</a></li>
</ul></section>
</article></main>
<footer>{footer} <a href="mailto:contact@example.org">Écrire</a></footer>
</body>
</html>
"""
    size = out.put("page/article.html", html)
    fills = ["#e0f0ff", "#ffe0e0", "#e0ffe0", "#fff0c0", "#f0e0ff", "#e0e0e0"]
    for n, fill in enumerate(fills, 1):
        out.put(f"page/img/fig{n}.svg", svg(fill, f"Figure {n}"))
    out.put("page/img/logo.svg", svg("#333333", "logo"))
    out.put("page/style.css", STYLE)
    out.put("page/robots.txt", robots_txt(PAGE_ORIGIN))
    out.put("page/sitemap.xml", sitemap_xml([url]))
    out.put("page/llms.txt", "# Exemple Média\n\n> Média de démonstration sur l'audit de sites et la GEO.\n\n"
                             f"## Pages clés\n\n- [{title}]({url}): méthode d'audit GEO\n")
    return size


# ------------------------------------------------------------------ site

# Page -> link to a missing target that the page carries.
BROKEN = {
    "blog/article-007.html": "/blog/article-999.html",
    "blog/article-042.html": "/blog/article-042.htm",
    "docs/guide-013.html": "/docs/ancien-guide.html",
    "produits/produit-005.html": "/produits/retire.html",
    "a-propos.html": "/ressources/livre-blanc.pdf",
}
# Page -> variants of existing targets: query, fragment, a file, case, trailing slash.
VARIANTS = {
    "blog/article-010.html": ["/blog/article-011.html?utm_source=test", "/blog/article-012.html#commentaires",
                              "/ressources/guide.pdf", "/Blog/Article-013.html"],
    "docs/guide-020.html": ["/docs/guide-021.html/"],
}
MISSING_IMAGE_PAGE = "docs/guide-030.html"

MENU = ('<nav><a href="/">Accueil</a> <a href="/blog/">Blog</a> <a href="/docs/">Docs</a> '
        '<a href="/produits/">Produits</a> <a href="/a-propos.html">À propos</a> '
        '<a href="/contact.html">Contact</a></nav>')


def page_url(rel):
    return f"{SITE_ORIGIN}/{rel}".replace("/index.html", "/")


def write_site(out):
    t = Text(20260901)
    blog = [f"blog/article-{i:03d}.html" for i in range(1, 121)]
    docs = [f"docs/guide-{i:03d}.html" for i in range(1, 51)]
    products = [f"produits/produit-{i:03d}.html" for i in range(1, 25)]
    sections = {"blog": blog, "docs": docs, "produits": products}
    pages = (["index.html", "a-propos.html", "contact.html", "blog/index.html", "docs/index.html",
              "produits/index.html"] + blog + docs + products)
    if len(pages) != 200:
        raise SystemExit(f"fixture_pages: {len(pages)} site pages instead of 200")

    for rel in pages:
        section = rel.split("/")[0] if "/" in rel else None
        title = t.phrase(5, 8)[:58]
        desc = t.paragraph(2, 2)[:150]
        if rel == "index.html":
            targets = blog[:10] + docs[:5] + products[:5]
        elif section and rel.endswith("/index.html"):
            targets = sections[section]
        else:
            targets = t.rng.sample(pages, 8)
            if section:
                siblings = sections[section]
                k = siblings.index(rel)
                targets += siblings[max(k - 1, 0):k] + siblings[k + 1:k + 2]
        links = [f"/{q}" for q in targets]
        if rel in BROKEN:
            links.append(BROKEN[rel])
        links += VARIANTS.get(rel, [])

        body = "".join(f"<h2>{t.phrase(4, 7)}</h2><p>{t.paragraph()}</p><p>{t.paragraph()}</p>"
                       for _ in range(t.rng.randint(4, 7)))
        items = "".join(f'<li><a href="{h}">{t.phrase(5, 5)}</a></li>' for h in links)
        image = "/img/manquante.svg" if rel == MISSING_IMAGE_PAGE else f"/img/illu{t.rng.randint(1, 8)}.svg"
        external = f"https://example.org/ref/{t.rng.randint(1, 50)}"
        ld = {"@context": "https://schema.org", "@type": "Article" if section == "blog" else "WebPage",
              "headline": title, "datePublished": "2026-07-01", "dateModified": "2026-09-01"}
        html = f"""<!DOCTYPE html>
<html lang="fr"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<meta name="description" content="{desc}">
<link rel="canonical" href="{page_url(rel)}">
<meta property="og:title" content="{title}">
<link rel="stylesheet" href="/style.css">
{json_ld(ld)}
</head><body>
<header>{MENU}</header>
<main><h1>{title}</h1>
<img src="{image}" alt="{t.phrase(4, 4)}" width="640" height="360">
{body}
<h2>Voir aussi</h2><ul>{items}</ul>
<p>Lire aussi <a href="{external}">une référence externe</a>.</p>
</main><footer><a href="/">Accueil</a> <a href="/contact.html">Contact</a> <a href="mailto:equipe@example.org">Écrire</a></footer>
</body></html>
"""
        out.put(f"site/{rel}", html)
        if rel in blog:
            out.put(f"blogs/blog-{blog.index(rel) + 1:03d}.html", html)

    for n in range(1, 9):
        out.put(f"site/img/illu{n}.svg", svg("#ddeeff", f"illustration {n}"))
    out.put("site/style.css", STYLE)
    out.put("site/ressources/guide.pdf", "%PDF-1.4\n% document de test\n%%EOF\n")
    out.put("site/robots.txt", robots_txt(SITE_ORIGIN))
    out.put("site/sitemap.xml", sitemap_xml([page_url(p) for p in pages]))
    out.put("site/llms.txt", "# Site de test\n\n> 200 pages générées pour mesurer les robots d'exploration.\n\n"
                             "## Pages clés\n\n" + "".join(f"- [{p}]({SITE_ORIGIN}/{p})\n" for p in pages[:10]))
    return len(pages)


def main(argv):
    if len(argv) != 2:
        print("usage: fixture_pages.py OUTDIR", file=sys.stderr)
        return 2
    out = Out(argv[1])
    size = write_article(out)
    count = write_site(out)
    print(f"article.html: {size} bytes; site: {count} pages, {len(BROKEN)} broken links, "
          f"1 missing image; blogs: 120 files")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
