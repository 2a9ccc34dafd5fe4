{
	"posteffect":
	{
		"subpasses":
		[
			{
				"samplers": ["PREVPASS", "TRANSPARENCY", "TRANSPARENCY_NORMAL", "DEPTH"],
				"shader": "Shaders/PostEffects/Refraction.frag"
			}
		]
	}
}
