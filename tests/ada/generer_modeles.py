#!/usr/bin/python3
"""Tiny synthetic ONNX models for the model engine's tests, with the real inputs and outputs of the four
slots (opset 13, ir_version 8, every output with a shape).

  const     fixed float outputs (exact values for threshold edges); the input stays alive through
            ReduceMean(x) * 0 so the runtime still checks its shape and type
  cle       scores computed from colour means: red -> NudeNet exposed score, blue -> open NSFW, green -> gore
  echo      the input itself (as float for the 8-bit person input): reads back the exact tensor
  failures  random bytes, no input, a wrong input shape, non-float outputs

Usage: generer_modeles.py FOLDER   (writes FOLDER/<name>.onnx)
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

F, U8, I64 = TensorProto.FLOAT, TensorProto.UINT8, TensorProto.INT64

GORE = ("x", [1, 3, 224, 224], F)
HUMAIN = ("image_tensor", [1, 300, 300, 3], U8)
NUDENET = ("images", [1, 3, 320, 320], F)
YAHOO = ("input", [1, 224, 224, 3], F)

LABELS = [
    "FEMALE_GENITALIA_COVERED", "FACE_FEMALE", "BUTTOCKS_EXPOSED", "FEMALE_BREAST_EXPOSED",
    "FEMALE_GENITALIA_EXPOSED", "MALE_BREAST_EXPOSED", "ANUS_EXPOSED", "FEET_EXPOSED", "BELLY_COVERED",
    "FEET_COVERED", "ARMPITS_COVERED", "ARMPITS_EXPOSED", "FACE_MALE", "BELLY_EXPOSED",
    "MALE_GENITALIA_EXPOSED", "ANUS_COVERED", "FEMALE_BREAST_COVERED", "BUTTOCKS_COVERED",
]


def model(nodes, inputs, outputs, inits=()):
    g = helper.make_graph(nodes, "g", inputs, outputs, list(inits))
    m = helper.make_model(g, opset_imports=[helper.make_opsetid("", 13)], producer_name="sentrelle-tests")
    m.ir_version = 8
    onnx.checker.check_model(m)
    return m


def entree(decl):
    nom, forme, t = decl
    return helper.make_tensor_value_info(nom, t, forme)


def const(decl, sorties):
    """sorties: list of (name, numpy array); float outputs, or int64 when the array is integer."""
    nom, forme, t = decl
    nodes, inits, outs = [], [], []
    x = nom
    if t != F:
        nodes.append(helper.make_node("Cast", [nom], ["xf"], to=F))
        x = "xf"
    nodes.append(helper.make_node("ReduceMean", [x], ["moy"], keepdims=0))
    inits.append(numpy_helper.from_array(np.array(0, dtype=np.float32), "zero"))
    nodes.append(helper.make_node("Mul", ["moy", "zero"], ["nul"]))
    for i, (nom_s, valeur) in enumerate(sorties):
        v = np.asarray(valeur)
        entier = np.issubdtype(v.dtype, np.integer)
        inits.append(numpy_helper.from_array(v.astype(np.float32), f"c{i}"))
        if entier:
            nodes.append(helper.make_node("Add", ["nul", f"c{i}"], [f"f{i}"]))
            nodes.append(helper.make_node("Cast", [f"f{i}"], [nom_s], to=I64))
        else:
            nodes.append(helper.make_node("Add", ["nul", f"c{i}"], [nom_s]))
        outs.append(helper.make_tensor_value_info(nom_s, I64 if entier else F, list(v.shape)))
    return model(nodes, [entree(decl)], outs, inits)


def echo(decl):
    nom, forme, t = decl
    if t == F:
        nodes = [helper.make_node("Identity", [nom], ["sortie"])]
    else:
        nodes = [helper.make_node("Cast", [nom], ["sortie"], to=F)]
    return model(nodes, [entree(decl)], [helper.make_tensor_value_info("sortie", F, forme)])


def tranche(entree_nom, axe, debut, fin, sortie, inits, nodes):
    k = f"{sortie}_"
    inits += [numpy_helper.from_array(np.array([debut], dtype=np.int64), k + "d"),
              numpy_helper.from_array(np.array([fin], dtype=np.int64), k + "f"),
              numpy_helper.from_array(np.array([axe], dtype=np.int64), k + "a")]
    nodes.append(helper.make_node("Slice", [entree_nom, k + "d", k + "f", k + "a"], [sortie]))


def moyenne_scalaire(entree_nom, sortie, nodes):
    nodes.append(helper.make_node("ReduceMean", [entree_nom], [sortie], keepdims=0))


def nudenet_anchors(anchors):
    """anchors: list of {label: score}; box (160, 160, 100, 100). Output [1, 22, N]."""
    n = len(anchors)
    o = np.zeros((1, 22, n), dtype=np.float32)
    for i, a in enumerate(anchors):
        o[0, 0:4, i] = [160, 160, 100, 100]
        for label, score in a.items():
            o[0, 4 + LABELS.index(label), i] = score
    return o


def nudenet_cle():
    """FEMALE_BREAST_EXPOSED = mean(R - G) of the (already / 255) input; one anchor."""
    nodes, inits = [], []
    tranche("images", 1, 0, 1, "r", inits, nodes)
    tranche("images", 1, 1, 2, "g", inits, nodes)
    nodes.append(helper.make_node("Sub", ["r", "g"], ["rg"]))
    moyenne_scalaire("rg", "e", nodes)
    base = nudenet_anchors([{}])
    masque = np.zeros_like(base)
    masque[0, 4 + LABELS.index("FEMALE_BREAST_EXPOSED"), 0] = 1
    inits += [numpy_helper.from_array(base, "base"), numpy_helper.from_array(masque, "masque")]
    nodes.append(helper.make_node("Mul", ["e", "masque"], ["em"]))
    nodes.append(helper.make_node("Add", ["base", "em"], ["output0"]))
    return model(nodes, [entree(NUDENET)], [helper.make_tensor_value_info("output0", F, [1, 22, 1])], inits)


def paire(p_nom, premier_p, sortie, nodes, inits):
    """[1, 2] = (p, 1 - p) when premier_p, else (1 - p, p)."""
    inits.append(numpy_helper.from_array(np.array(1, dtype=np.float32), "un"))
    nodes.append(helper.make_node("Sub", ["un", p_nom], ["q"]))
    inits.append(numpy_helper.from_array(np.array([1, 1], dtype=np.int64), "forme11"))
    nodes.append(helper.make_node("Reshape", [p_nom, "forme11"], ["p11"]))
    nodes.append(helper.make_node("Reshape", ["q", "forme11"], ["q11"]))
    ordre = ["p11", "q11"] if premier_p else ["q11", "p11"]
    nodes.append(helper.make_node("Concat", ordre, [sortie], axis=1))


def yahoo_cle():
    """Input B-104, G-117, R-123 interleaved: p = mean(c0 - c1 - 13) / 255 = mean(B - G) / 255."""
    nodes, inits = [], []
    tranche("input", 3, 0, 1, "c0", inits, nodes)
    tranche("input", 3, 1, 2, "c1", inits, nodes)
    nodes.append(helper.make_node("Sub", ["c0", "c1"], ["d"]))
    moyenne_scalaire("d", "m", nodes)
    inits += [numpy_helper.from_array(np.array(13, dtype=np.float32), "treize"),
              numpy_helper.from_array(np.array(1 / 255, dtype=np.float32), "inv")]
    nodes.append(helper.make_node("Sub", ["m", "treize"], ["m2"]))
    nodes.append(helper.make_node("Mul", ["m2", "inv"], ["p"]))
    paire("p", False, "prob", nodes, inits)
    return model(nodes, [entree(YAHOO)], [helper.make_tensor_value_info("prob", F, [1, 2])], inits)


def gore_cle():
    """Planar 0-255: p = mean(G - R - B) / 255."""
    nodes, inits = [], []
    tranche("x", 1, 0, 1, "r", inits, nodes)
    tranche("x", 1, 1, 2, "g", inits, nodes)
    tranche("x", 1, 2, 3, "b", inits, nodes)
    nodes.append(helper.make_node("Sub", ["g", "r"], ["gr"]))
    nodes.append(helper.make_node("Sub", ["gr", "b"], ["grb"]))
    moyenne_scalaire("grb", "m", nodes)
    inits.append(numpy_helper.from_array(np.array(1 / 255, dtype=np.float32), "inv"))
    nodes.append(helper.make_node("Mul", ["m", "inv"], ["p"]))
    paire("p", True, "out", nodes, inits)
    return model(nodes, [entree(GORE)], [helper.make_tensor_value_info("out", F, [1, 2])], inits)


def humain(classes, scores, sorties=4, type_classes=None):
    k = len(classes)
    o = [("detection_boxes", np.zeros((1, k, 4), dtype=np.float32)),
         ("detection_classes", np.array([classes], dtype=type_classes or np.float32)),
         ("detection_scores", np.array([scores], dtype=np.float32)),
         ("num_detections", np.array([k], dtype=np.float32))]
    return const(HUMAIN, o[:sorties])


def sans_entree():
    nodes = [helper.make_node("Constant", [], ["out"], value=numpy_helper.from_array(np.array([[0.9, 0.1]], dtype=np.float32)))]
    return model(nodes, [], [helper.make_tensor_value_info("out", F, [1, 2])])


def main():
    dossier = sys.argv[1]
    os.makedirs(dossier, exist_ok=True)
    nan = float("nan")
    m = {}
    # gore
    for nom, v in [("0", 0.0), ("05", 0.5), ("0499", np.nextafter(np.float32(0.5), np.float32(0))), ("nan", nan)]:
        m[f"gore_{nom}"] = const(GORE, [("out", np.array([[v, 1 - v]], dtype=np.float32))])
    m["gore_cle"] = gore_cle()
    m["gore_echo"] = echo(GORE)
    m["gore_forme"] = const(("x", [1, 3, 100, 100], F), [("out", np.array([[0.9, 0.1]], dtype=np.float32))])
    m["gore_sans_entree"] = sans_entree()
    # person detector
    m["humain_oui"] = humain([3, 1], [0.95, 0.9])
    m["humain_non"] = humain([3, 1], [0.95, 0.3])
    m["humain_04"] = humain([3, 1], [0.95, 0.4])
    m["humain_demi"] = humain([0.5], [0.9])
    m["humain_1demi"] = humain([1.5], [0.9])
    m["humain_nan"] = humain([nan, 1], [0.9, 0.1])
    m["humain_vide"] = humain([], [])
    m["humain_2sorties"] = humain([3], [0.1], sorties=2)
    m["humain_entier"] = humain([1, 1], [0.9, 0.9], type_classes=np.int64)
    m["humain_echo"] = echo(HUMAIN)
    # NudeNet
    FBE = "FEMALE_BREAST_EXPOSED"
    for nom, v in [("0", 0.0), ("055", 0.55), ("065", 0.65), ("1", 1.0)]:
        m[f"nudenet_{nom}"] = const(NUDENET, [("output0", nudenet_anchors([{FBE: v}]))])
    m["nudenet_n3"] = const(NUDENET, [("output0", nudenet_anchors([{}, {"FACE_MALE": 0.9}, {"FEMALE_GENITALIA_EXPOSED": 0.7}]))])
    m["nudenet_egalite"] = const(NUDENET, [("output0", nudenet_anchors([{FBE: 0.7, "FACE_MALE": 0.7}]))])
    m["nudenet_visage"] = const(NUDENET, [("output0", nudenet_anchors([{"FACE_FEMALE": 0.9, FBE: 0.8}]))])
    m["nudenet_019"] = const(NUDENET, [("output0", nudenet_anchors([{FBE: 0.19}]))])
    m["nudenet_nan"] = const(NUDENET, [("output0", nudenet_anchors([{"FACE_FEMALE": nan, FBE: 0.7}]))])
    m["nudenet_21"] = const(NUDENET, [("output0", np.full((1, 21, 1), 0.9, dtype=np.float32))])
    m["nudenet_combinaison"] = const(NUDENET, [("output0", nudenet_anchors(
        [{"FEMALE_BREAST_COVERED": 0.5}, {"BELLY_EXPOSED": 0.5}]))])
    m["nudenet_cle"] = nudenet_cle()
    m["nudenet_echo"] = echo(NUDENET)
    # open NSFW
    for nom, v in [("0", 0.0), ("030", 0.30), ("059", 0.59), ("060", 0.60), ("065", 0.65), ("075", 0.75),
                   ("1", 1.0), ("nan", nan)]:
        m[f"yahoo_{nom}"] = const(YAHOO, [("prob", np.array([[1 - v, v]], dtype=np.float32))])
    m["yahoo_entier"] = const(YAHOO, [("prob", np.array([[0, 1]], dtype=np.int64))])
    m["yahoo_cle"] = yahoo_cle()
    m["yahoo_echo"] = echo(YAHOO)
    for nom, mod in m.items():
        onnx.save(mod, os.path.join(dossier, nom + ".onnx"))
    with open(os.path.join(dossier, "aleatoire.onnx"), "wb") as f:
        f.write(np.random.default_rng(7).integers(0, 256, 700, dtype=np.uint8).tobytes())


if __name__ == "__main__":
    main()
